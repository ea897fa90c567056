#pragma once

#include <string>

namespace posix {

// Why a system call failed, in Japanese (UTF-8): strerror() speaks English under the C locale a
// cron job or systemd unit runs in. An errno value without a text of its own reads "エラー番号 N".
std::string SystemErrorText(int errnoValue);

} // namespace posix
