#include "lib/yksc/script/script_parser.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "lib/yksc/script/channel_fields.h"

namespace yk::script {
namespace {

constexpr std::string_view kMask = "************";

bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsNameChar(unsigned char c) {
  return IsLetter(c) || IsDigit(c) || c == '%' || c == '.' || c == '/' || c == '_';
}
bool IsUnquotedStringChar(unsigned char c) { return IsNameChar(c) || c == '*'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool AllBlank(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) { return c == ' '; });
}

// A name: name characters followed only by blanks; all blank only when
// `blank_allowed`; a "*" as its last character only when `generic_allowed`.
bool IsValidName(std::string_view value, bool blank_allowed, bool generic_allowed) {
  size_t end = value.size();
  while (end > 0 && value[end - 1] == ' ') --end;
  if (end == 0) return blank_allowed;
  for (size_t i = 0; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(value[i]);
    if (IsNameChar(c)) continue;
    if (c == '*' && generic_allowed && i + 1 == end) continue;
    return false;
  }
  return true;
}

// Position just past the first "PASSWORD" (any case) in `text`, or npos.
size_t PastPasswordKeyword(std::string_view text) {
  constexpr std::string_view kKeyword = "PASSWORD";
  for (size_t i = 0; i + kKeyword.size() <= text.size(); ++i) {
    size_t j = 0;
    while (j < kKeyword.size() && Upper(text[i + j]) == kKeyword[j]) ++j;
    if (j == kKeyword.size()) return i + j;
  }
  return std::string_view::npos;
}

enum class TokenKind { kEnd, kKeyword, kNumber, kLeft, kRight, kComma, kError };

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string text;  // as it is quoted in messages
  int32_t value = 0;
};

enum class Skip { kToken, kEnd, kFailed };
enum class Scan { kString, kNone, kFailed };

class Parser {
 public:
  Parser(const ScriptLine& first, ScriptInput& input, bool masked_whole)
      : input_(input), line_(first.content), masked_whole_(masked_whole) {}

  CommandResult Run(CommandExecutor& executor);

 private:
  // ---- errors ----
  // Records the command's message (the first failure wins); inside a
  // PASSWORD value every insert becomes the mask.
  bool Fail(int number, std::initializer_list<std::string_view> inserts = {}) {
    if (!failed_) {
      failed_ = true;
      message_ = ScriptMessage::Of(number, inserts);
      // Past a PASSWORD keyword whose value was not read, or past a
      // PASSWORD that the failed line holds (which its echo masks), what a
      // message quotes may be the value.
      if (masked_whole_ || in_password_ || (password_keyword_ && pos_ > password_keyword_end_) ||
          PasswordAfterValues() < pos_) {
        for (std::string& insert : message_.inserts) insert = kMask;
      }
    }
    return false;
  }

  // ---- lines and their echo ----
  // Echoes the current line, its PASSWORD values masked; once per line.
  bool EchoLine() {
    if (echoed_) return true;
    echoed_ = true;
    if (masked_whole_) masks_.emplace_back(0, line_.size());
    if (in_password_) masks_.emplace_back(mask_start_, line_.size());
    // A command refused at or after a PASSWORD keyword, before its value
    // was read as one: whatever follows the keyword may be the value.
    if (failed_ && password_keyword_ && !in_password_ && password_keyword_end_ < line_.size()) {
      masks_.emplace_back(password_keyword_end_, line_.size());
    }
    if (failed_ && !in_password_) {
      // A PASSWORD that a failed line holds past its last value read may
      // have a value after it, whether the parser never got to it or read
      // the word as something else than the attribute (a verb, an object).
      const size_t past = PasswordAfterValues();
      if (past != std::string_view::npos) masks_.emplace_back(past, line_.size());
    }
    // A command commented out, or written after a "+", keeps its password
    // secret too, and so does a value of a PASSWORD read just before.
    if (comment_start_ < line_.size() && password_keyword_) {
      masks_.emplace_back(comment_start_, line_.size());
    } else if (comment_start_ < line_.size()) {
      const size_t past = PastPasswordKeyword(std::string_view(line_).substr(comment_start_));
      if (past != std::string_view::npos) masks_.emplace_back(comment_start_ + past, line_.size());
    }
    std::sort(masks_.begin(), masks_.end());
    std::string text;
    size_t at = 0;
    for (const auto& [begin, end] : masks_) {
      if (begin < at || end <= begin) continue;
      input_.Masked(begin, end);
      text.append(line_, at, begin - at);
      text.append(kMask);
      at = end;
    }
    text.append(line_, at, std::string::npos);
    text.push_back('\n');
    if (!input_.Echo(text)) echo_failed_ = true;
    return !echo_failed_;
  }

  // Moves to the next line after a "+"; `rest` is what follows the "+" on
  // its line (empty when a continuation line held no token).
  bool Continue(std::string_view rest) {
    if (!EchoLine()) return false;
    ScriptLine next;
    if (input_.ReadContinuation(rest, &next) != LineRead::kLine) return Fail(3521);
    line_ = std::move(next.content);
    pos_ = 0;
    masks_.clear();
    mask_start_ = 0;
    password_keyword_end_ = 0;
    values_end_ = 0;
    comment_start_ = std::string::npos;
    echoed_ = false;
    if (next.too_long) {
      echoed_ = true;
      if (!input_.Echo(MaskUnparsedLine(line_, in_password_ || password_keyword_ || masked_whole_))) {
        echo_failed_ = true;
      }
      pos_ = line_.size();
      stop_file_ = true;
      return Fail(3548);
    }
    return true;
  }

  // Position just past the first "PASSWORD" of the current line after the
  // PASSWORD values it has read, or npos.
  size_t PasswordAfterValues() const {
    const size_t from = std::min(values_end_, line_.size());
    const size_t past = PastPasswordKeyword(std::string_view(line_).substr(from));
    return past == std::string_view::npos ? past : from + past;
  }

  // After a failure: whether the next line may hold the rest of a PASSWORD
  // value that this command left open at the end of its last line.
  bool PasswordMayGoOn() const {
    const bool open =
        masked_whole_ || in_password_ || password_keyword_ || PasswordAfterValues() != std::string_view::npos;
    if (!open) return false;
    if (open_quote_) return true;
    const size_t last = line_.find_last_not_of(" \t");
    return last != std::string::npos && (line_[last] == '+' || line_[last] == '-');
  }

  // A "*" at pos_ that stands for a one-character name: followed only by
  // blanks and a ")".
  bool StarIsName() const {
    size_t at = pos_ + 1;
    while (at < line_.size() && IsBlank(line_[at])) ++at;
    return at < line_.size() && line_[at] == ')';
  }

  // Skips blanks, continuations and a comment up to the next token.
  Skip SkipToToken() {
    for (;;) {
      while (pos_ < line_.size() && IsBlank(line_[pos_])) ++pos_;
      if (pos_ < line_.size() && line_[pos_] == '+') {
        // What follows the "+" is not read: like a comment, it is echoed.
        comment_start_ = std::min(comment_start_, pos_ + 1);
        if (!Continue(std::string_view(line_).substr(pos_ + 1))) return Skip::kFailed;
        after_continuation_ = true;
        continue;
      }
      const bool comment = pos_ < line_.size() && line_[pos_] == '*' && !StarIsName();
      if (comment) comment_start_ = std::min(comment_start_, pos_);
      if (pos_ >= line_.size() || comment) {
        if (after_continuation_) {
          if (!Continue({})) return Skip::kFailed;
          continue;
        }
        pos_ = line_.size();
        return Skip::kEnd;
      }
      after_continuation_ = false;
      return Skip::kToken;
    }
  }

  Token NextToken() {
    Token token;
    switch (SkipToToken()) {
      case Skip::kFailed: token.kind = TokenKind::kError; return token;
      case Skip::kEnd: token.kind = TokenKind::kEnd; return token;
      case Skip::kToken: break;
    }
    const unsigned char c = static_cast<unsigned char>(line_[pos_]);
    if (IsLetter(c)) {
      size_t end = pos_;
      while (end < line_.size() && (IsLetter(line_[end]) || IsDigit(line_[end]))) ++end;
      std::string text = line_.substr(pos_, end - pos_);
      for (char& ch : text) ch = Upper(ch);
      if (text.size() > kMaxKeywordLength) {
        token.kind = TokenKind::kError;
        // A PASSWORD run together with its value quotes none of it.
        const bool password = PastPasswordKeyword(text) != std::string_view::npos;
        Fail(3537, {password ? kMask : std::string_view(text).substr(0, kMaxKeywordLength + 1)});
        return token;
      }
      pos_ = end;
      token.kind = TokenKind::kKeyword;
      token.text = std::move(text);
      return token;
    }
    if (IsDigit(c)) {
      size_t end = pos_;
      while (end < line_.size() && IsDigit(line_[end])) ++end;
      const std::string digits = line_.substr(pos_, end - pos_);
      token.kind = TokenKind::kError;
      if (digits.size() > kMaxNumberDigits) {
        Fail(3539, {std::string_view(digits).substr(0, kMaxNumberDigits + 1)});
        return token;
      }
      if (end < line_.size() && IsLetter(line_[end])) {
        Fail(3536, {line_.substr(pos_, end - pos_ + 1)});
        return token;
      }
      pos_ = end;
      token.kind = TokenKind::kNumber;
      token.text = digits;
      token.value = std::stoi(digits);
      return token;
    }
    ++pos_;
    token.text = std::string(1, static_cast<char>(c));
    switch (c) {
      case '(': token.kind = TokenKind::kLeft; return token;
      case ')': token.kind = TokenKind::kRight; return token;
      case ',': token.kind = TokenKind::kComma; return token;
      default:
        --pos_;
        token.kind = TokenKind::kError;
        Fail(3533, {CharacterAt(line_, pos_)});
        return token;
    }
  }

  // Scans a value or name of at most `limit` characters.
  Scan ScanString(size_t limit, std::string* value) {
    value->clear();
    switch (SkipToToken()) {
      case Skip::kFailed: return Scan::kFailed;
      case Skip::kEnd: return Scan::kNone;
      case Skip::kToken: break;
    }
    const unsigned char c = static_cast<unsigned char>(line_[pos_]);
    if (c == '\'') {
      size_t at = pos_ + 1;
      for (;;) {
        if (at >= line_.size()) {
          pos_ = at;
          open_quote_ = true;
          Fail(3541, {*value});
          return Scan::kFailed;
        }
        if (line_[at] == '\0') {
          // A stored text ends at its first NUL: the value would be kept
          // as other than it was written and shown cut short.
          pos_ = at;
          Fail(3533, {std::string_view(&line_[at], 1)});
          return Scan::kFailed;
        }
        if (line_[at] == '\'') {
          if (at + 1 < line_.size() && line_[at + 1] == '\'') {
            value->push_back('\'');
            at += 2;
          } else {
            ++at;
            break;
          }
        } else {
          value->push_back(line_[at++]);
        }
        if (value->size() > limit) {
          pos_ = at;
          // A character the limit cuts is left out whole.
          const size_t split = at - CharacterBoundary(line_, at);
          Fail(3542, {std::string_view(*value).substr(0, value->size() - split)});
          return Scan::kFailed;
        }
      }
      pos_ = at;
      return Scan::kString;
    }
    if (!IsUnquotedStringChar(c)) {
      Fail(3501, {CharacterAt(line_, pos_)});
      return Scan::kFailed;
    }
    size_t end = pos_;
    while (end < line_.size() && IsUnquotedStringChar(line_[end])) ++end;
    for (size_t i = pos_; i < end; ++i) value->push_back(Upper(line_[i]));
    if (value->size() > limit) {
      value->resize(limit + 1);
      Fail(3542, {*value});
      return Scan::kFailed;
    }
    pos_ = end;
    return Scan::kString;
  }

  bool ExpectLeft() {
    Token token = NextToken();
    if (token.kind == TokenKind::kError) return false;
    if (token.kind != TokenKind::kLeft) return Fail(3505, {token.text});
    return true;
  }
  bool ExpectRight() {
    Token token = NextToken();
    if (token.kind == TokenKind::kError) return false;
    if (token.kind != TokenKind::kRight) return Fail(3507, {token.text});
    return true;
  }

  bool ParseObject();
  bool ParseAttribute(const std::string& keyword);
  bool ParseDisplayAttribute(const std::string& keyword);
  bool StoreAttribute(const AttributeRow& row, int32_t number, const std::string& text);

  ScriptInput& input_;
  std::string line_;
  size_t pos_ = 0;
  bool echoed_ = false;
  bool after_continuation_ = false;
  // Byte ranges of the current line that its echo masks.
  std::vector<std::pair<size_t, size_t>> masks_;
  bool in_password_ = false;
  size_t mask_start_ = 0;
  // The last attribute keyword read was PASSWORD and no value of it has been
  // read; it ends on the current line at password_keyword_end_ (0 once the
  // command went on to a continuation line).
  bool password_keyword_ = false;
  size_t password_keyword_end_ = 0;
  // Where the last PASSWORD value read on the current line ends.
  size_t values_end_ = 0;
  // Where a comment, or the text left unread after a "+", begins on the
  // current line; npos for none.
  size_t comment_start_ = std::string::npos;
  // A quoted string ran to the end of the line.
  bool open_quote_ = false;
  // Every line and every message insert is the mask.
  const bool masked_whole_;

  ParsedCommand command_;
  bool failed_ = false;
  ScriptMessage message_;
  std::string report_;
  bool stop_file_ = false;
  bool echo_failed_ = false;
};

bool Parser::ParseObject() {
  Token token = NextToken();
  if (token.kind == TokenKind::kError) return false;
  if (token.kind == TokenKind::kEnd) return Fail(3546);
  const ObjectRow* object = token.kind == TokenKind::kKeyword ? FindObject(token.text) : nullptr;
  if (object == nullptr) return Fail(3519, {token.text});
  if ((object->verbs & command_.verb) == 0) return Fail(3509, {token.text});
  command_.object = object;
  if (object->name_length == 0) {
    command_.padded_name.assign(kQueueNameLength, ' ');
    return true;
  }
  if (!ExpectLeft()) return false;
  std::string name;
  switch (ScanString(object->name_length, &name)) {
    case Scan::kFailed: return false;
    case Scan::kNone: return Fail(3508, {object->full_keyword});
    case Scan::kString: break;
  }
  if (!IsValidName(name, false, command_.verb == kVerbDisplay)) return Fail(3551, {name});
  command_.name = name;
  command_.padded_name = BlankPadded(name, object->name_length);
  return ExpectRight();
}

bool Parser::ParseAttribute(const std::string& keyword) {
  password_keyword_ = keyword == "PASSWORD";
  password_keyword_end_ = pos_;
  if (command_.verb == kVerbDisplay) return ParseDisplayAttribute(keyword);
  const AttributeRow* row = FindAttribute(keyword);
  if (row == nullptr) return Fail(3534, {keyword});
  const uint32_t object = command_.object->object;
  if ((row->verbs & command_.verb) == 0 || (row->objects & object) == 0) return Fail(3509, {keyword});
  const bool channel = object == kObjectChannel;
  if (channel && (command_.verb == kVerbAlter || command_.verb == kVerbDefine)) {
    if (command_.channel_type == 0 && row->selector != kSelectorChannelType) return Fail(3511);
    if (command_.channel_type != 0 && row->selector != kSelectorChannelType &&
        (row->objects & command_.channel_type_bit) == 0) {
      return Fail(3527, {keyword});
    }
  }

  int32_t number = row->low;
  std::string text;
  switch (row->kind) {
    case ValueKind::kFlag:
      break;
    case ValueKind::kInteger: {
      if (!ExpectLeft()) return false;
      Token token = NextToken();
      if (token.kind == TokenKind::kError) return false;
      if (token.kind != TokenKind::kNumber) return Fail(3506, {token.text});
      if (token.value < row->low || token.value > row->high) return Fail(3502, {std::to_string(token.value)});
      number = token.value;
      if (!ExpectRight()) return false;
      break;
    }
    case ValueKind::kString: {
      if (!ExpectLeft()) return false;
      const bool password = row->selector == kSelectorPassword;
      if (password) {
        in_password_ = true;
        mask_start_ = pos_;
      }
      switch (ScanString(kMaxValueScan, &text)) {
        case Scan::kFailed: return false;
        case Scan::kNone: return Fail(3508, {keyword});
        case Scan::kString: break;
      }
      const int32_t length = static_cast<int32_t>(text.size());
      if (length < row->low || length > row->high) return Fail(3547, {text});
      if (row->selector == kSelectorLike && channel && text.size() > kChannelNameLength) return Fail(3535);
      if (row->selector == kSelectorDeadQ && !AllBlank(text)) return Fail(3540, {text});
      if (row->selector == kSelectorMcaName && !AllBlank(text)) return Fail(3544, {text});
      if (IsNameValued(row->selector) && !IsValidName(text, true, false)) return Fail(3551, {text});
      if (!ExpectRight()) return false;
      if (password) {
        // The ")" just read ends the value.
        masks_.emplace_back(mask_start_, pos_ - 1);
        values_end_ = pos_;
        in_password_ = false;
        password_keyword_ = false;
      }
      break;
    }
    case ValueKind::kChoice: {
      if (!ExpectLeft()) return false;
      Token token = NextToken();
      if (token.kind == TokenKind::kError) return false;
      if (token.kind != TokenKind::kKeyword) return Fail(3504, {token.text});
      const ChoiceValue* choice = row->choices;
      while (choice->keyword != nullptr && token.text != choice->keyword) ++choice;
      if (choice->keyword == nullptr) return Fail(3534, {token.text});
      number = choice->value;
      if (!ExpectRight()) return false;
      break;
    }
  }
  return StoreAttribute(*row, number, text);
}

bool Parser::StoreAttribute(const AttributeRow& row, int32_t number, const std::string& text) {
  const bool channel = command_.object->object == kObjectChannel;
  switch (row.selector) {
    case kSelectorLike:
      command_.like_name = BlankPadded(text, channel ? kChannelNameLength : kQueueNameLength);
      return true;
    case kSelectorForce: command_.force = number; return true;
    case kSelectorReplace:
    case kSelectorNoReplace: command_.replace = number; return true;
    case kSelectorPurge: command_.purge = number; return true;
    default: break;
  }
  if (channel) {
    switch (row.selector) {
      case kSelectorStopMode: command_.stop_mode = number; return true;
      case kSelectorSequenceNumber: command_.sequence_number = number; return true;
      case kSelectorAction:
        command_.action = number;
        command_.action_given = true;
        return true;
      default: break;
    }
    if (command_.channel_selectors.size() >= kMaxChannelSelectors) return Fail(3543);
    command_.channel_selectors.push_back(row.selector);
    if (row.kind == ValueKind::kString) {
      SetChannelText(row.selector, text, &command_.channel.Def);
    } else {
      SetChannelInteger(row.selector, number, &command_.channel.Def);
    }
    if (row.selector == kSelectorChannelType) {
      command_.channel_type = static_cast<uint32_t>(number);
      constexpr uint32_t kBits[] = {0, kChannelSender, kChannelServer, kChannelReceiver, kChannelRequester};
      command_.channel_type_bit = kBits[number];
    }
    return true;
  }
  const int32_t selector =
      row.selector == kSelectorDescr && command_.object->object == kObjectQMgr ? kSelectorQMgrDescr : row.selector;
  if (command_.selectors.size() >= kMaxSelectors) return Fail(3543);
  if (row.kind == ValueKind::kString) {
    const size_t width = static_cast<size_t>(row.high);
    if (command_.text.size() + width > kMaxTextArea) return Fail(3531);
    command_.text += BlankPadded(text, width);
  } else {
    command_.integers.push_back(number);
  }
  command_.selectors.push_back(selector);
  return true;
}

bool Parser::ParseDisplayAttribute(const std::string& keyword) {
  const DisplayRow* row = FindDisplayAttribute(keyword);
  if (row == nullptr) return Fail(3534, {keyword});
  const uint32_t object = command_.object->object;
  if ((row->objects & object) == 0) return Fail(3509, {keyword});
  if (row->selector == kDisplaySelectorAll) {
    command_.all = true;
    return true;
  }
  if (row->selector == kDisplaySelectorType) {
    if (!ExpectLeft()) return false;
    Token token = NextToken();
    if (token.kind == TokenKind::kError) return false;
    if (token.kind != TokenKind::kKeyword) return Fail(3504, {token.text});
    const int32_t type = DisplayTypeValue(token.text);
    if (type < 0) return Fail(3534, {token.text});
    const bool queue_type = type == 0x10001 || type == 0x20001 || type == 0x40001 || type == 0x80001;
    const bool channel_type = (type >= 1 && type <= 4) || type == 1001;
    if (object == kObjectChannel ? !channel_type : !queue_type) return Fail(3554);
    command_.display_type = type;
    return ExpectRight();
  }
  int32_t selector = row->selector;
  if (object == kObjectChannel) {
    if (selector == 13) selector = 1510;
    if (selector == kSelectorDescr) selector = 3502;
    if (selector == kSelectorXmitQ) selector = 3505;
    if (command_.channel_selectors.size() >= kMaxChannelSelectors) return Fail(3543);
    command_.channel_selectors.push_back(selector);
    if (selector < 2000) ++command_.display_integer_count;
    return true;
  }
  if (object == kObjectQMgr && selector == kSelectorDescr) selector = kSelectorQMgrDescr;
  if (command_.selectors.size() >= kMaxSelectors) return Fail(3543);
  if (selector > 2000) {
    const size_t width = DisplayTextWidth(selector);
    if (command_.display_text_length + width > kMaxTextArea) return Fail(3531);
    command_.display_text_length += width;
  } else {
    ++command_.display_integer_count;
  }
  command_.selectors.push_back(selector);
  return true;
}

CommandResult Parser::Run(CommandExecutor& executor) {
  CommandResult result;
  auto finish = [&](CommandOutcome outcome) {
    EchoLine();
    result.outcome = outcome;
    result.message = message_;
    // What the executor quotes may be the rest of a password, too.
    if (masked_whole_) {
      for (std::string& insert : result.message.inserts) insert = kMask;
    }
    result.password_may_go_on = outcome == CommandOutcome::kEmpty ? masked_whole_
                                : outcome == CommandOutcome::kSyntaxError && !stop_file_ && PasswordMayGoOn();
    result.report = std::move(report_);
    result.stop_file = stop_file_;
    result.echo_failed = echo_failed_;
    return result;
  };

  Token token = NextToken();
  if (token.kind == TokenKind::kEnd) return finish(CommandOutcome::kEmpty);
  const VerbRow* verb = token.kind == TokenKind::kKeyword ? FindVerb(token.text) : nullptr;
  if (verb == nullptr) {
    if (token.kind != TokenKind::kError) Fail(3516, {token.text});
    return finish(CommandOutcome::kSyntaxError);
  }
  command_.verb = verb->verb;
  if (!ParseObject()) return finish(CommandOutcome::kSyntaxError);
  if (command_.object->object == kObjectChannel) {
    BuiltInChannelDefinition(&command_.channel);
    command_.display_type = 1001;
  }
  for (;;) {
    token = NextToken();
    bool ok = true;
    switch (token.kind) {
      case TokenKind::kEnd: break;
      case TokenKind::kError: ok = false; break;
      case TokenKind::kKeyword: ok = ParseAttribute(token.text); break;
      case TokenKind::kNumber: ok = Fail(3524, {std::to_string(token.value)}); break;
      case TokenKind::kLeft: ok = Fail(3523); break;
      case TokenKind::kRight: ok = Fail(3525); break;
      case TokenKind::kComma: ok = Fail(3522); break;
    }
    if (!ok) return finish(CommandOutcome::kSyntaxError);
    if (token.kind == TokenKind::kEnd) break;
  }
  // Every line of the command is in the log before it is carried out.
  if (!EchoLine()) return finish(CommandOutcome::kNotProcessed);
  const bool done = executor.Execute(command_, &message_, &report_);
  return finish(done ? CommandOutcome::kDone : CommandOutcome::kNotProcessed);
}

}  // namespace

bool ParsedCommand::HasChannelSelector(int32_t selector) const {
  return std::find(channel_selectors.begin(), channel_selectors.end(), selector) != channel_selectors.end();
}

void BuiltInChannelDefinition(rrxOldChannelDef* form) {
  std::memset(static_cast<void*>(form), 0, sizeof *form);
  rrxChannelDef& d = form->Def;
  d.StrucVersion = 4;
  d.ChannelType = rrxCT_SENDER;
  d.TransportType = rrxTT_LU62;
  d.BatchSize = 50;
  d.DiscInterval = 6000;
  d.ShortRetryCount = 10;
  d.ShortRetryInterval = 60;
  d.LongRetryCount = 999999999;
  d.LongRetryInterval = 1200;
  d.SeqNumberWrap = 999999999;
  d.MaxMsgLength = 4194304;
  d.PutAuthority = 1;
  d.MCAType = 1;
  d.MsgRetryCount = 10;
  d.MsgRetryInterval = 1000;
  d.HeartbeatInterval = 300;
  d.BatchInterval = 0;
  d.NonPersistentMsgSpeed = 2;
  d.StrucLength = 1536;
  d.ExitNameLength = 128;
  d.ExitDataLength = 32;
}

std::string MaskUnparsedLine(std::string_view content, bool inside_password) {
  if (inside_password) return std::string(kMask);
  const size_t past = PastPasswordKeyword(content);
  if (past == std::string_view::npos) return std::string(content);
  return std::string(content.substr(0, past)).append(kMask);
}

CommandResult ProcessScriptCommand(const ScriptLine& first, ScriptInput& input, CommandExecutor& executor,
                                   bool masked_whole) {
  Parser parser(first, input, masked_whole);
  return parser.Run(executor);
}

}  // namespace yk::script
