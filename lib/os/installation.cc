#include "lib/os/installation.h"

#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yk::os {
namespace {

struct Paths {
  std::string home, run, shared, tag;
  std::string problem;  // why the installation cannot be used, "" when it can
};

std::mutex paths_lock;
Paths* current = nullptr;

std::string DefaultHome() {
  if (geteuid() == 0) return "/var/lib/yarkon";
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    struct passwd* pw = getpwuid(geteuid());
    home = pw != nullptr ? pw->pw_dir : "/tmp";
  }
  return std::string(home) + "/.yarkon";
}

// The absolute path, with empty and "." components left out: the shared
// objects of an installation are found by a tag of where this text leads,
// so "./qm1", "qm1" and "/w//qm1" must give one installation, not three that
// share the sockets of one directory while each thinks that nothing runs
// there. ".." is kept: only the file system knows where it leads through a
// link (Resolved asks it).
std::string Absolute(std::string path) {
  if (!path.empty() && path[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) path = std::string(cwd) + "/" + path;
  }
  std::string normal;
  for (size_t at = 0; at < path.size();) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string_view part(path.data() + at, end - at);
    if (!part.empty() && part != ".") {
      if (!normal.empty() || path[0] == '/') normal += '/';
      normal += part;
    }
    at = end + 1;
  }
  if (normal.empty()) normal = path.empty() || path[0] != '/' ? "." : "/";
  return normal;
}

// The path the file system resolves `absolute` to (links in its parents
// followed, ".." taken), or `absolute` itself while it does not exist. The
// shared objects are found by a tag of this text, so that a YKHOME spelled
// through a link to a parent, or with "..", is the installation of the
// directory it reaches, not one of its own that shares the directory's
// sockets and store but none of its shared objects.
std::string Resolved(const std::string& absolute) {
  char resolved[PATH_MAX];
  if (realpath(absolute.c_str(), resolved) == nullptr) return absolute;
  return resolved;
}

// FNV-1a, 64 bits: stable across processes and builds.
std::string Tag(const std::string& text) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) out += digits[(h >> (60 - 4 * i)) & 15];
  return out;
}

std::string ReadProgramDir() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string exe(buf, static_cast<size_t>(n));
  auto slash = exe.rfind('/');
  return slash == 0 ? "/" : exe.substr(0, slash);
}

// The run directory's stand-in for /dev/shm.
std::string FallbackSharedObjectDir(const std::string& home) { return home + "/run/shm"; }

bool IsPrivateDirectory(const std::string& path) { return PrivateDirectoryProblem(path).empty(); }

// Whether `path` is free for this user's folder or is one of this user's
// own. Every program of the installation makes the /dev/shm folder to check
// it and removes it again, so it may come and go under the look: gone is
// free, and one that came back is ours if it is a directory of ours.
bool FreeOrOurs(const std::string& path) {
  if (IsPrivateDirectory(path)) return true;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

std::string HomePathFromEnvironment() {
  const char* env = std::getenv("YKHOME");
  return Absolute(env != nullptr && *env != '\0' ? env : DefaultHome());
}

Paths* Load() {
  auto* p = new Paths;
  p->home = HomePathFromEnvironment();
  p->run = p->home + "/run";
  p->tag = Tag(p->home);  // a refused installation is not the one it leads to
  if (p->home.size() > kMaxHomeLength) {
    // Nothing is made for an installation whose sockets cannot be.
    p->problem = p->home + " is too long: " + std::to_string(p->home.size()) +
                 " characters, and YKHOME may have at most " + std::to_string(kMaxHomeLength) +
                 " (the paths of the installation's sockets in its run directory must fit " +
                 std::to_string(kSocketPathRoom) + " characters)";
    p->shared = FallbackSharedObjectDir(p->home);
    return p;
  }
  // Each directory is checked before anything is made inside it: a refused
  // installation (another user's, a link) gets nothing of ours.
  for (const std::string* dir : {&p->home, &p->run}) {
    MakeOwnerOnlyDirectory(*dir);
    if (std::string why = PrivateDirectoryProblem(*dir); !why.empty()) {
      p->problem = *dir + " " + why;
      p->shared = FallbackSharedObjectDir(p->home);
      return p;
    }
  }
  p->tag = Tag(Resolved(p->home));  // now that the directory is there
  // Another program's check may remove the folder between our making and
  // our look at it: then it is looked at again.
  constexpr int kAttempts = 16;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    p->shared = SharedObjectDirOf(p->home);
    if (p->shared == FallbackSharedObjectDir(p->home)) break;
    if (MakePrivateDirectory(p->shared)) {
      // Checked, and left to the first shared object: it makes the folder
      // again, and its last user removes it (lib/os/section.cc), so a
      // program that opens none leaves nothing in /dev/shm. One in use is
      // never empty, and stays.
      rmdir(p->shared.c_str());
      return p;
    }
    if (!FreeOrOurs(p->shared)) break;
  }
  // Made (or replaced) by someone else between the look and the use, or no
  // room for it.
  p->shared = FallbackSharedObjectDir(p->home);
  MakeOwnerOnlyDirectory(p->shared);
  return p;
}

const Paths& Get() {
  std::lock_guard<std::mutex> guard(paths_lock);
  if (current == nullptr) current = Load();
  return *current;
}

}  // namespace

const std::string& HomeDir() { return Get().home; }
std::string HomeDirPath() {
  {
    std::lock_guard<std::mutex> guard(paths_lock);
    if (current != nullptr) return current->home;
  }
  return HomePathFromEnvironment();
}
const std::string& RunDir() { return Get().run; }
const std::string& SharedObjectDir() { return Get().shared; }
const std::string& InstallationTag() { return Get().tag; }
// The executable's directory alone: finding it makes nothing of the
// installation, so a library may load another by name while it loads.
const std::string& ProgramDir() {
  static const std::string directory = ReadProgramDir();
  return directory;
}
const std::string& InstallationProblem() { return Get().problem; }

bool RefuseUnusableInstallation(const char* program) {
  const std::string& problem = InstallationProblem();
  if (problem.empty()) return false;
  std::fprintf(stderr, "%s: refusing the installation: %s\n", program, problem.c_str());
  return true;
}

namespace {

// Whether `place` is `top` or lies below it (both resolved).
bool AtOrBelow(const std::string& place, const std::string& top) {
  return place == top || (place.size() > top.size() && place.compare(0, top.size(), top) == 0 &&
                          (top == "/" || place[top.size()] == '/'));
}

// `path` with its beginning `from` (at a part's end) given as `to`, or
// nullopt when it does not begin so.
std::optional<std::string> Rebased(const std::string& path, const std::string& from, const std::string& to) {
  if (from.empty() || path.compare(0, from.size(), from) != 0 ||
      (path.size() > from.size() && path[from.size()] != '/' && from != "/")) {
    return std::nullopt;
  }
  return to + path.substr(from.size());
}

// Where `absolute` leads: every link in it followed (at most kMostLinks, as
// the system does) and every ".." taken, the parts from the first that is
// not there on taken as written. nullopt, with `*why`, when a part cannot
// be examined, the links go on too long, or, with a `confine` (resolved,
// also written `confine_spelt`), the walk leaves it again once it has
// reached it. A link whose target is written from the root counts as
// leaving unless that target begins with `confine` as either writes it.
std::optional<std::string> WhereLeads(const std::string& absolute, std::string* why,
                                      const std::string& confine = "", const std::string& confine_spelt = "") {
  constexpr int kMostLinks = 40;
  std::vector<std::string> parts;  // still to walk, the next one last
  auto push_parts = [&parts](const std::string& text) {
    std::vector<std::string> in_order;
    for (size_t at = 0; at <= text.size();) {
      size_t end = text.find('/', at);
      if (end == std::string::npos) end = text.size();
      if (end > at) in_order.emplace_back(text, at, end - at);
      at = end + 1;
    }
    parts.insert(parts.end(), in_order.rbegin(), in_order.rend());
  };
  push_parts(absolute);
  std::string reached;  // "" stands for "/"
  // While a part is missing the rest is taken as written; a ".." back to
  // the folder it was missing from looks at what is there again (a folder
  // made later would lead through it).
  bool missing = false;
  size_t missing_from = 0;
  int links = 0;
  bool entered = false;
  auto left = [&] {
    const std::string at = reached.empty() ? "/" : reached;
    if (confine.empty()) return false;
    if (AtOrBelow(at, confine)) {
      entered = true;
      return false;
    }
    if (!entered) return false;
    *why = "it leads outside the installation " + confine + " at " + at;
    return true;
  };
  while (!parts.empty()) {
    const std::string part = std::move(parts.back());
    parts.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      reached.resize(reached.empty() ? 0 : reached.rfind('/'));
      if (missing && reached.size() <= missing_from) missing = false;
      if (left()) return std::nullopt;
      continue;
    }
    std::string next = reached + "/" + part;
    struct stat st;
    if (!missing && lstat(next.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        *why = next + " cannot be examined: " + std::strerror(errno);
        return std::nullopt;
      }
      missing = true;
      missing_from = reached.size();
    }
    if (!missing && S_ISLNK(st.st_mode)) {
      char target[PATH_MAX];
      const ssize_t n = readlink(next.c_str(), target, sizeof target - 1);
      if (n <= 0 || ++links > kMostLinks) {
        *why = next + " is a link that cannot be followed";
        return std::nullopt;
      }
      std::string to(target, static_cast<size_t>(n));
      if (to[0] == '/') {
        // A target inside is walked from the installation, not down through
        // the folders above it.
        std::optional<std::string> within = Rebased(to, confine, "");
        if (!within) within = Rebased(to, confine_spelt, "");
        reached = within ? confine : "";
        if (within) to = *within;
        if (reached == "/") reached.clear();
      }
      if (left()) return std::nullopt;
      push_parts(to);
      continue;
    }
    reached = std::move(next);
    if (left()) return std::nullopt;
  }
  return reached.empty() ? "/" : reached;
}

}  // namespace

std::string StoredPathProblem(const std::string& path) {
  if (path.empty() || path[0] != '/') return path + " is not an absolute path";
  std::string why;
  const std::optional<std::string> home = WhereLeads(HomeDir(), &why);
  if (!home) return "the installation " + HomeDir() + ": " + why;
  // The installation's own spelling of itself (through a link to a parent,
  // say) is where it leads; no link below it may lead out, even one whose
  // way comes back in.
  const std::string& spelt = HomeDir();
  const bool under_home = AtOrBelow(path, spelt);
  const std::optional<std::string> place =
      WhereLeads(under_home ? *home + path.substr(spelt.size()) : path, &why, *home, spelt);
  if (!place) return path + ": " + why;
  if (AtOrBelow(*place, *home)) return "";
  return path + " leads to " + *place + ", outside the installation " + HomeDir();
}

std::string DataDirectoryProblem(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (std::string outside = StoredPathProblem(path); !outside.empty()) return outside;
  const std::string& home = HomeDir();
  for (;;) {
    if (std::string why = PrivateDirectoryProblem(path); !why.empty()) return path + " " + why;
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "";
    path.resize(slash);
    // Up to YKHOME itself, which the installation's own check covers.
    if (path.size() <= home.size() || path.compare(0, home.size() + 1, home + "/") != 0) return "";
  }
}

std::string PrivateDirectoryProblem(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return std::string("cannot be examined: ") + std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return "is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return "is not a directory";
  if (st.st_uid != geteuid()) return "belongs to user " + std::to_string(st.st_uid) + ", not to this one";
  if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) {
    return std::string("is open to other users and cannot be closed: ") + std::strerror(errno);
  }
  return "";
}

std::string SharedObjectDirOf(std::string_view home) {
  std::string absolute = Absolute(std::string(home));
  struct stat st;
  if (stat("/dev/shm", &st) != 0 || !S_ISDIR(st.st_mode)) return FallbackSharedObjectDir(absolute);
  // /dev/shm is open to every user: a name there that someone else made
  // first (or a link) is not used.
  std::string dir = "/dev/shm/yk." + Tag(Resolved(absolute));
  if (FreeOrOurs(dir)) return dir;
  return FallbackSharedObjectDir(absolute);
}

bool MakePrivateDirectory(const std::string& path) {
  return MakeOwnerOnlyDirectory(path) && IsPrivateDirectory(path);
}

std::string SharedObjectFileName(std::string_view kind, std::string_view name) {
  std::string out(kind);
  out += '.';
  static const char digits[] = "0123456789abcdef";
  for (unsigned char c : name) {
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    if (safe) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

void ReloadInstallation() {
  std::lock_guard<std::mutex> guard(paths_lock);
  // The old paths stay allocated: references handed out earlier stay valid.
  current = Load();
}

bool MakeOwnerOnlyDirectory(const std::string& path) {
  if (path.empty()) return false;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  auto slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) MakeOwnerOnlyDirectory(path.substr(0, slash));
  if (mkdir(path.c_str(), 0700) == 0) return true;
  return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace yk::os
