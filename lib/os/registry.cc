#include "lib/os/registry.h"

namespace yk::os {

RegistryKey RegistryKey::Open(std::string_view, RegAccess) { return RegistryKey(); }
RegistryKey RegistryKey::Create(std::string_view) { return RegistryKey(); }
RegStatus RegistryKey::DeleteKey(std::string_view) { return RegStatus::Failed; }
std::optional<RegValue> RegistryKey::QueryValue(std::string_view, RegStatus*) const { return {}; }
std::optional<std::string> RegistryKey::QueryString(std::string_view, RegStatus*) const { return {}; }
std::optional<uint32_t> RegistryKey::QueryDword(std::string_view, RegStatus*) const { return {}; }
RegStatus RegistryKey::SetString(std::string_view, std::string_view) { return RegStatus::Failed; }
RegStatus RegistryKey::SetExpandString(std::string_view, std::string_view) { return RegStatus::Failed; }
RegStatus RegistryKey::SetDword(std::string_view, uint32_t) { return RegStatus::Failed; }
RegStatus RegistryKey::SetBinary(std::string_view, std::string_view) { return RegStatus::Failed; }
RegStatus RegistryKey::SetValue(std::string_view, RegType, std::string_view) { return RegStatus::Failed; }
RegStatus RegistryKey::DeleteValue(std::string_view) { return RegStatus::Failed; }
std::vector<std::string> RegistryKey::EnumValues(RegStatus*) const { return {}; }
std::vector<std::string> RegistryKey::EnumSubkeys(RegStatus*) const { return {}; }

}  // namespace yk::os
