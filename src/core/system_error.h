#pragma once

#include <QString>

// Why a system call failed, in Japanese: strerror() speaks English under the C locale a cron job
// or systemd unit runs in. An errno value without a text of its own reads "エラー番号 N".
QString SystemErrorText(int errnoValue);
