// The dial-up library (libykdialup.so): the phone book of the installation
// and the dial-up connection object. On this platform the phone book is the
// owner-only text file "phonebook" in the data directory, one entry name a
// line (at most 256 characters; longer lines are cut); a missing file is an
// empty phone book. Dialing belongs to the graphical programs and reports
// that it is not available.
#pragma once

#include <string>
#include <vector>

namespace yk::dialup {

class RasConnection {
 public:
  // Get(1) re-reads the phone book and gives its first entry name; Get(0)
  // the next one; null after the last (and from Get(1) for an empty phone
  // book). The text stays valid until the next Get. One thread at a time.
  const char* Get(int first);

 private:
  std::vector<std::string> entries_;
  size_t next_ = 0;
};

// The entry names of the phone book, in file order.
std::vector<std::string> ReadPhoneBook();

}  // namespace yk::dialup
