/*
 * Keeps the configuration library's English messages in one constant table and looks texts up in
 * it by id. The table is handed out as a span, which the language libraries copy into their own
 * string resources and which TableLanguage uses as its default table. Both the span and the lookup
 * depend on the entries standing in ascending id order, so a new message has to go in at its place
 * by number and not at the end. The texts carry numbered markers instead of values; whoever
 * reports a message supplies the inserts in the order that the markers expect.
 */
#include "platform/language/config_texts.h"

#include <algorithm>

namespace yk::language {
namespace {

// The section summaries 9002 to 9014 take the outcome (9017 or 9018), the
// number of errors and the number of warnings.
constexpr StringText kTexts[] = {
    {413, "The channel group has no members: neither the listener nor a channel."},
    {9000, "Section %1"},
    {9001, "Creating connection %1."},
    {9002, "Connection section %1: %2 errors, %3 warnings."},
    {9003, "Creating queue manager %1."},
    {9004, "Queue manager section %1: %2 errors, %3 warnings."},
    {9005, "Creating channel group %1."},
    {9006, "Channel group section %1: %2 errors, %3 warnings."},
    {9009, "Deleting connection %1."},
    {9010, "Connection delete section %1: %2 errors, %3 warnings."},
    {9011, "Deleting queue manager %1."},
    {9012, "Queue manager delete section %1: %2 errors, %3 warnings."},
    {9013, "Deleting channel group %1."},
    {9014, "Channel group delete section %1: %2 errors, %3 warnings."},
    {9017, "completed"},
    {9018, "failed"},
    {9019, "Characters that a name may not hold were replaced by \"%1\"."},
    {9020, "The name %1 is longer than 48 characters: the section is skipped."},
    {9021, "Unknown component type \"%1\": the section is skipped."},
    {9022, "The command-script log is %1%2."},
    {9023, "The channel group has no queue manager."},
    {9024, "%1 does not exist."},
    {9026, "No queue manager name is given."},
    {9027, "%1 is used by connection %2 and is not deleted."},
    {9028, "The command script %1 does not exist."},
    {9029, "A definition-file run that did not end was discarded: the configuration is as it was before that run. "
           "Definition file: %1"},
    {9030, "The definition file %1 holds nothing to apply."},
    {9031, "Channel %1 is not defined for the queue manager."},
    {9033, "The command script %1 failed."},
    {9034, "The definition file %1 is not to be used yet."},
    {9035, "The administrator password was changed."},
    {9036, "The status icon is not shown."},
    {9037, "The status icon is shown."},
    {9038, "The connection is not asked for at start."},
    {9039, "The connection is asked for at start."},
    {9040, "UseAfterDate is not a date of the form YYYY/MM/DD: 1990/01/01 is used."},
    {9041, "UseAfterTime is not a time of the form HH:MM: 00:00 is used."},
    {9044, "No channel definitions of the queue manager could be read."},
    {9045, "The channel group is full: %1 and the channels after it are not added."},
    {9046, "The status is refreshed every %1 seconds."},
    {9047, "The status is refreshed every 15 minutes."},
    {9048, "%1 is not a refresh rate (0, 5, 30, 60 or 600 seconds): nothing is changed."},
    {9049, "Large icons are used."},
    {9050, "Small icons are used."},
    {9051, "All changes of the definition file were discarded."},
    {9052, "The queue manager of channel group %1 does not exist."},
    {9053, "Verification over the network is allowed."},
    {9054, "Verification over the network is not allowed."},
    {9055, "No queue manager is there for the connection."},
    {9056, "No channel group is there for the connection."},
    {9057, "Queue manager %1 is not registered."},
    {9058, "Channel group %1 is not registered for the queue manager."},
    {9059, "No phone-book entry was chosen."},
    {9060, "The phone book has no entries."},
    {9061, "Phone-book entry %1 does not exist."},
    {9062, "The channel log size is %1."},
    {9063, "Channel %1 is a receiver channel and cannot be in a channel group."},
    {9064, "%1 is not a channel log size (a whole number of records below 4294967296): nothing is changed."},
    {9111, "Channel group %1 had no channels left and was deleted."},
    {9112, "Channel group %1 has no channels left, but a connection uses it."},
    {9117, "Queue manager %1 could not be removed (completion code %2, reason %3)."},
    {9118, "Queue manager %1 could not be deleted (code %2)."},
    {9121, "Channel group %1 could not be deleted (code %2)."},
    {9123, "Queue manager %1 exists already."},
    {9124, "Queue manager %1 could not be registered (code %2)."},
    {9125, "No directory could be made for queue manager %1."},
    {9126, "Queue manager %1 could not be created (completion code %2, reason %3)."},
    {9127, "Queue manager %1 did not start (completion code %2, reason %3)."},
    {9138, "Channel group %1 exists already."},
    {9139, "Channel group %1 could not be added (code %2)."},
    {9140, "Connection %1 exists already."},
    {9141, "Connection %1 could not be added (code %2)."},
    {9142, "Connection %1 could not be deleted (code %2)."},
    {9145, "There is not enough memory to read the channel definitions."},
    {32000, "Yarkon Configuration"},
};

}  // namespace

// The span points at the table itself, which lives as long as the library that holds it. Because
// the table is constexpr, it is complete before any constructor runs, so the static object in
// config_resources.cc can read it during start-up whatever the order in which the source files are
// initialized.
std::span<const StringText> ConfigLibraryEnglishTexts() { return kTexts; }

// Finds the text by binary search, so a table passed to the constructor must be ordered by id just
// like the built-in one; in an unordered table, ids that are present could be missed. The object
// holds only a span, so the caller's table must outlive it.
std::string TableLanguage::Text(uint32_t id) const {
  const auto found = std::lower_bound(table_.begin(), table_.end(), id,
                                      [](const StringText& entry, uint32_t wanted) { return entry.id < wanted; });
  // The search stops at the first entry whose id is not smaller, which need not be the wanted one:
  // 9007 stops at 9009, and 40000 runs to the end. The end test must come first, as there is no
  // entry to read there.
  if (found != table_.end() && found->id == id) return found->text;
  // An unknown id such as 9007 gives "message 9007 %1 %2 %3", so its first three inserts can still
  // be shown.
  return "message " + std::to_string(id) + " %1 %2 %3";
}

}  // namespace yk::language
