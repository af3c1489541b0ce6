// Where the server's area pool puts a new shared call area: which group of
// areas, served together by one polling thread, it joins.
#pragma once

#include <cstddef>
#include <span>

namespace yk::os {

// The group a new call area joins, given the areas each existing group
// serves (`areas_of_groups`): an index into it, or its size for a new group.
// `target` is the number of groups wanted, `cores` the processors the
// server may run on.
//
// A group's poller spins for its areas' requests and each area's client
// spins for its replies, so a group of one busy area keeps two threads on
// processors. While clients and pollers together fit the cores, each new
// area has a group of its own. Once one more group would make them
// outnumber the cores, a new area joins the group with the fewest areas
// instead: a client per core in a group each made twice as many spinning
// threads as cores, and every call then cost a sleep and a wake. Once the
// clients alone outnumber the cores, the areas spread over every group up
// to the target, so that calls that wait (a commit for its flush) hand
// their group on less often. An empty group is used before a new one; a
// group never takes more areas than one poller can sleep on.
size_t AreaGroupToJoin(std::span<const size_t> areas_of_groups, size_t target, size_t cores);

}  // namespace yk::os
