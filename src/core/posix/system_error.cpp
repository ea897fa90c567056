/*
 * Turns an errno value into a Japanese sentence through one switch, with the bare number as the
 * fallback. It reads no global state, so the caller passes errno before another call can change
 * it; ProblemText and RegularFile::Read use it for their reasons.
 */
#include "core/posix/system_error.h"

#include <cerrno>

namespace posix {

std::string SystemErrorText(int errnoValue) {
    // Each listed case must set this before its break, since building a std::string from a null
    // pointer is undefined.
    const char* text = nullptr;
    switch (errnoValue) {
    case ENOENT:
        text = "ファイルまたはフォルダがありません";
        break;
    case EACCES:
        text = "アクセスが許可されていません";
        break;
    case EPERM:
        text = "この操作は許可されていません";
        break;
    case ENOSPC:
        text = "ディスクの空き容量が足りません";
        break;
    case EROFS:
        text = "読み取り専用のファイルシステムです";
        break;
    case EEXIST:
        text = "同じ名前のものが既にあります";
        break;
    case EISDIR:
        text = "フォルダです";
        break;
    case ENOTDIR:
        text = "フォルダではありません";
        break;
    case ENAMETOOLONG:
        text = "名前が長すぎます";
        break;
    case EIO:
        text = "入出力エラーです";
        break;
    case EDQUOT:
        text = "ディスクの割り当て量を超えました";
        break;
    case EBUSY:
        text = "使用中です";
        break;
    case EMFILE:
        text = "開いているファイルが多すぎます";
        break;
    case ELOOP:
        text = "シンボリックリンクが多すぎます";
        break;
    case EXDEV:
        text = "別のファイルシステムへは移せません";
        break;
    case ENOTEMPTY:
        text = "フォルダが空ではありません";
        break;
    case ETXTBSY:
        text = "実行中のファイルです";
        break;
    case EFBIG:
        text = "ファイルが大きすぎます";
        break;
    default:
        // Zero lands here too: SystemErrorText(0) gives "エラー番号 0".
        return "エラー番号 " + std::to_string(errnoValue);
    }
    return text;
}

} // namespace posix
