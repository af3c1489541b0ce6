// The name edit control and the two small dialogs of definition-file runs:
// the name prompt (template 200) and the phone-book chooser (template 103).
// The administration program uses the same control and validators in its
// own dialogs.
//
// CNameEdit takes over an edit control of an open window (Attach, usually
// in OnInitDialog) and applies its validator to every character that would
// reach the text: typed characters (a refused one is dropped with the
// default beep), and also pasted and dropped text, from which refused
// characters are removed (one beep per paste or drop that lost any). The
// text is kept to 48 characters, the longest name. Without a validator
// every character is accepted.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gui/ui/dialog.h"

namespace yk::dialup {
class RasConnection;
}

namespace yk::ui {

class Edit;

// Longest queue manager, channel group or connection name.
inline constexpr int kNameLength = 48;

class CCharValidator {
 public:
  virtual ~CCharValidator() = default;
  // Accept (true) or refuse a character code (a Unicode code point).
  virtual bool IsValid(uint32_t character) const = 0;
};

// Backspace (8) and every character the configuration library accepts in a
// queue manager name.
class CQMgrNameValidator : public CCharValidator {
 public:
  bool IsValid(uint32_t character) const override;
};

class CNameEdit {
 public:
  CNameEdit();
  ~CNameEdit();
  CNameEdit(const CNameEdit&) = delete;
  CNameEdit& operator=(const CNameEdit&) = delete;

  // Takes over control `id` of `window` (which must be open and have an
  // edit there); false otherwise. The control is released when the window
  // closes; a later Attach takes another.
  bool Attach(Window& window, uint32_t id);
  // Deletes the current validator and keeps `validator` (owned); null removes it.
  void SetValidator(CCharValidator* validator);
  const CCharValidator* validator() const { return validator_.get(); }
  // The attached edit, null when none.
  Edit* edit() const;

 private:
  void Install();
  std::unique_ptr<CCharValidator> validator_;
  Window* window_ = nullptr;
  uint32_t id_ = 0;
};

// Template 200: 1006 prompt, 1007 information, 1008 the name, 1 OK.
class CDlgNamePrompt : public Dialog {
 public:
  explicit CDlgNamePrompt(Window* parent = nullptr);
  std::string Name;         // the proposed name in, the name typed out (on OK)
  std::string Prompt;       // empty: the template's text
  std::string Information;  // empty: the template's text

 protected:
  bool OnInitDialog() override;
  bool OnCommand(uint32_t id, Notification code) override;
  void OnHelp() override {}

 private:
  CNameEdit name_edit_;
};

// Template 103: list 1013 of the phone book's entries, 1 OK.
class CDlgPhoneBook : public Dialog {
 public:
  explicit CDlgPhoneBook(Window* parent = nullptr);
  std::string EntryName;  // the chosen entry (on OK)

  // The dial-up object whose phone book is listed (not owned).
  void SetDialUp(dialup::RasConnection* dial_up) { dial_up_ = dial_up; }
  // Instead of a dial-up object: these entries, in order.
  void SetEntries(std::vector<std::string> entries);
  // True when the phone book has an entry / an entry named exactly `name`.
  bool HasEntries();
  bool HasEntry(const std::string& name);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  std::vector<std::string> Entries();
  dialup::RasConnection* dial_up_ = nullptr;
  std::vector<std::string> entries_;
  bool use_entries_ = false;
};

}  // namespace yk::ui
