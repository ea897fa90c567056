#pragma once

#include "store/store_transfer.h"

#include <functional>
#include <optional>

// The import of a Kelbrin folder back into the store. The chosen folder must hold "Kelbrin" in
// its path; what it holds decides the form: subfolders html and image are copied, archives
// html.lzh and image.lzh are extracted, and where both forms are there the switch "check6"
// (mode) picks one. rememberedFolder is the mode's remembered folder ("loaddir" or
// "loadlzhdir"). Nothing is written outside the store's two folders and nothing is deleted;
// showImported runs after an import that brought pictures, before its message.
TransferResult ImportStore(const TransferServices& services, TransferMode mode,
                           QString& rememberedFolder, const std::function<void()>& showImported);

// The form a Kelbrin folder holds (a subfolder html; or both archives), preferring the given one
// when it holds both; nothing when it holds neither.
std::optional<TransferMode> KelbrinForm(const QString& kelbrin, TransferMode preferred);
