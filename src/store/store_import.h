#pragma once

#include "store/store_transfer.h"

#include <functional>

// The import of a Kelbrin folder back into the store: in plain mode the normal files of its
// subfolders html and image copied into the store's html and image, in compressed mode its
// archives html.lzh and image.lzh extracted there. The chosen folder must hold "Kelbrin" in its
// path. rememberedFolder is the mode's remembered folder ("loaddir" or "loadlzhdir"). Nothing is
// written outside the store's two folders and nothing is deleted; showImported runs after a
// complete plain import, before its message.
TransferResult ImportStore(const TransferServices& services, TransferMode mode,
                           QString& rememberedFolder, const std::function<void()>& showImported);
