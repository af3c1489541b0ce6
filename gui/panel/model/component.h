// The component base of the administration program's model.
//
// Every object the program shows and controls (connection, queue manager,
// queue, channel, channel group, transport link, phone entry, listener) is
// a CYKComponent: a name and description, a type code, a status with the
// two texts the user sees for it (status and suggested action), its record
// number in the configuration library's lists, the times of its last start
// and stop, the codes of its last failure and two display flags. The base
// also turns the return codes of the channel library and the administration
// calls into the reason numbers the program shows.
//
// Kinds: model objects carry their class name and can be made by class name
// (CreateModelObject). No behaviour is virtual but the destructor: code
// that handles several kinds asks GetType and switches on the type code.
//
// Identity: each component gets a process-unique id when it is made, never
// given again. Tree and list items hold ids; ComponentFromId gives the live
// component of an id or none, and IsComponent tells whether an untyped
// pointer is a live component, so neither a deleted component nor a foreign
// buffer that starts with "YKCM" is ever read as one.
//
// Threads: the status, the two user texts, the last codes and the two times
// sit under a small lock of the component's own, never held across an
// outside call, so the GUI thread always reads whole texts that the
// start/stop worker writes. The name, description, type, record number and
// flags are set by the thread that builds or edits the model.
//
// Texts come from the installed ModelHost's language library (model_host.h).
// Each Set operation and the reason maps are traced when the host has a
// trace handle.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

namespace yk::panel {

class CYKObject;

// The class of a model object: its name and how to make one.
struct RuntimeClass {
  const char* class_name;
  std::unique_ptr<CYKObject> (*create)();
};

// The base of every model class: carries its RuntimeClass.
class CYKObject {
 public:
  virtual ~CYKObject() = default;
  const RuntimeClass* GetRuntimeClass() const { return runtime_class_; }
  const char* GetClassName() const { return runtime_class_->class_name; }

 protected:
  explicit CYKObject(const RuntimeClass* runtime_class) : runtime_class_(runtime_class) {}
  CYKObject(const CYKObject&) = default;
  CYKObject& operator=(const CYKObject&) { return *this; }  // the class stays the object's own

 private:
  const RuntimeClass* runtime_class_;
};

// A new default-constructed object of the class named `class_name` ("CYKQueue",
// "CYKSettings", ...), or null for a name no model class has.
std::unique_ptr<CYKObject> CreateModelObject(const std::string& class_name);

// Type codes.
enum ComponentType : int32_t {
  kTypeConnection = 1,
  kTypeQueueManager = 2,
  kTypeQueue = 3,
  kTypeChannel = 4,
  kTypeChannelGroup = 5,
  kTypeTransportLink = 6,
  kTypePhoneEntry = 7,
  kTypeListener = 8,
};

// Status codes.
enum ComponentStatus : int32_t {
  kStatusStopped = 0,
  kStatusInTransition = 1,
  kStatusRunning = 2,
  kStatusError = 3,
};

class CYKComponent : public CYKObject {
 public:
  static const RuntimeClass kRuntimeClass;

  // A new component: names empty, description text 225, type 0, status 0
  // (texts 557 and 562), record 0, times and codes 0, both flags 1.
  CYKComponent();
  ~CYKComponent() override;
  CYKComponent(const CYKComponent&) = delete;
  CYKComponent& operator=(const CYKComponent&) = delete;

  // The process-unique id of this component (never 0, never reused).
  uint32_t GetId() const { return id_; }
  // The live component of `id`, or null. The pointer stays valid while the
  // caller's thread is the one that deletes components (the GUI thread).
  static CYKComponent* ComponentFromId(uint32_t id);
  // True when `object` is a live component of this process.
  static bool IsComponent(const void* object);

  // Name as set, and without its trailing blanks.
  void SetName(const std::string& name);
  std::string GetName() const;
  std::string GetTrimmedName() const;
  // Description as set, and without trailing blanks (text 225 when that
  // leaves nothing).
  void SetDescription(const std::string& description);
  std::string GetDescription() const;
  std::string GetTrimmedDescription() const;

  void SetType(int32_t type);
  int32_t GetType() const { return type_; }

  // Stores the status; 0, 1 and 2 set the user status 557, 558 or 559 and
  // the user action 562; 3 the user status 560 (with the last codes) and,
  // except for a channel, the user action 566; other values keep the texts.
  void SetStatus(int32_t status);
  int32_t GetStatus() const;
  bool IsActive() const { return GetStatus() != kStatusStopped; }
  // Does nothing: the kinds with a status of their own have their own
  // UpdateStatus (hidden, not virtual).
  void UpdateStatus() {}

  void SetRegistryIndex(int32_t index);
  int32_t GetRegistryIndex() const { return registry_index_; }

  // A text as given, or a string id: 560 and 570 put the last completion
  // and reason codes in as their first and second inserts.
  void SetUserStatus(const std::string& text);
  void SetUserStatus(uint32_t string_id);
  void SetUserAction(const std::string& text);
  void SetUserAction(uint32_t string_id);
  std::string GetUserStatus() const;
  std::string GetUserAction() const;

  void SetLastReturnCodes(int32_t completion_code, int32_t reason);
  void GetLastReturnCodes(int32_t* completion_code, int32_t* reason) const;

  // Stamp the current time (lib/os clock) and record it in the registry
  // record of the kind (connection, queue manager, channel group; a phone
  // entry in the active connection's record, a listener in its group's).
  // A record is written only after it was read without fault, so a record
  // that cannot be read is never replaced. Queues, channels and transport
  // links keep the time in memory only.
  void SetStartTime();
  void SetStopTime();
  time_t GetStartTime() const;
  time_t GetStopTime() const;

  bool IsVisible() const { return visible_ != 0; }
  bool IsSelectable() const { return selectable_ != 0; }
  void SetVisible(bool visible) { visible_ = visible ? 1 : 0; }
  void SetSelectable(bool selectable) { selectable_ = selectable ? 1 : 0; }
  // Takes Visible from bit 0 and Selectable from bit 2 of a record's flags.
  void SetDisplayFlags(uint16_t display_flags);

  // Reason number of a channel-library return code (2195 for one unknown).
  int32_t MapChannelReason(uint32_t code) const;
  // Reason number of an administration-call reason (the file error becomes
  // 2208; the rest stay).
  int32_t MapLPIReason(int32_t reason) const;

 protected:
  explicit CYKComponent(const RuntimeClass* runtime_class);
  // Sets a time without recording it (built from a record).
  void SetStartTimeValue(time_t t);
  void SetStopTimeValue(time_t t);
  // Stamps `*field` and records it by kind; `start` picks the record field.
  void StampTime(bool start);
  // Records a clean stop: the stop time, codes 0, status 0 and user action
  // 562; `cc` and `reason` (either may be null) become 0.
  void RecordCleanStop(int32_t* cc, int32_t* reason);
  // A trace line of this component's module when tracing is on.
  void Trace(uint16_t line_flags, const std::string& text) const;

 private:
  char eye_catcher_[4];  // "YKCM"
  uint32_t id_;
  std::string name_;
  std::string trimmed_name_;
  std::string description_;
  std::string trimmed_description_;
  int32_t type_ = 0;
  int32_t registry_index_ = 0;
  int32_t visible_ = 1;
  int32_t selectable_ = 1;

  mutable std::mutex lock_;  // guards the members below
  int32_t status_ = kStatusStopped;
  std::string user_status_;
  std::string user_action_;
  time_t start_time_ = 0;
  time_t stop_time_ = 0;
  int32_t last_completion_code_ = 0;
  int32_t last_reason_code_ = 0;
};

// A component kind nothing in the program makes (type 6).
class CYKTransportLink : public CYKComponent {
 public:
  static const RuntimeClass kRuntimeClass;
  CYKTransportLink();
};

// One row of the attribute dialog: the descriptor fields and the value.
// The dialog owns the rows and reads and writes the fields directly.
class CYKAttribute : public CYKObject {
 public:
  static const RuntimeClass kRuntimeClass;
  CYKAttribute();

  // Subkind of a password row: ShownText masks it.
  static constexpr uint16_t kPasswordValueType = 20;

  uint16_t LabelId = 0;
  uint16_t HelpId = 0;
  uint16_t Kind = 0;       // 0 text, 1 list choice, 2 number in a range, 3 special list
  uint16_t ValueType = 0;  // the subkind
  int32_t MainAttribute = 0;
  int32_t Editable = 0;
  int32_t Changed = 0;
  int32_t Numeric = 0;
  std::string CurrentText;
  std::string InitialText;
  int32_t CurrentNumber = 0;
  int32_t InitialNumber = 0;
  const void* Range = nullptr;  // the dialog's range description (kind 2)

  // The current value as traces and logs may show it: the number for a
  // numeric row, twelve '*' for a password, else the text.
  std::string ShownText() const;
};

// One line of the component status dialog, owned by the dialog.
class CYKStatus : public CYKObject {
 public:
  static const RuntimeClass kRuntimeClass;
  CYKStatus();

  uint16_t FieldId = 0;
  uint16_t HelpId = 0;
  uint16_t Format = 0;  // 0 text, 1 signed, 2 yes/no, 3 unsigned, 4 list
  int32_t Shown = 0;
  std::string ValueText;
  int32_t Value = 0;
};

// Right-trims blanks (and NULs) from a text.
std::string TrimRight(const std::string& text);
// `text` cut or blank-padded to `width`.
std::string PadField(const std::string& text, size_t width);

}  // namespace yk::panel
