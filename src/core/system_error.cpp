/*
 * Passes the posix layer's error text on as a QString.
 */
#include "core/system_error.h"

#include "core/posix/system_error.h"

QString SystemErrorText(int errnoValue) {
    return QString::fromStdString(posix::SystemErrorText(errnoValue));
}
