// What an operator account's name and password must be, and the texts that say so: the service refuses what
// breaks them and the console's dialogs hold the operator to them before sending.
#pragma once
#include <cstddef>
#include <string_view>

namespace kestrin::admin {

inline constexpr std::size_t kMaxAccountNameLength = 32;
inline constexpr std::size_t kMinPasswordLength = 8;

inline constexpr std::string_view kAccountNameRule = "Ім'я: від 1 до 32 літер, цифр, '.', '_' або '-'";
inline constexpr std::string_view kShortPassword = "Пароль має містити щонайменше 8 символів";

// 1 to 32 characters, each a Latin or Ukrainian letter, a digit, '.', '_' or '-' (UTF-8).
bool valid_account_name(std::string_view name);
// At least 8 characters (UTF-8).
bool long_enough_password(std::string_view password);

}  // namespace kestrin::admin
