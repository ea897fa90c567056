#pragma once

#include "store/store_transfer.h"

// The export of the store into a folder "Kelbrin" that the user points to: in plain mode the
// plain files of html and image copied into its subfolders html and image, in compressed mode
// the archives html.lzh and image.lzh. rememberedFolder is the mode's remembered base folder
// ("savedir" or "savelzhdir"); it takes the base folder as soon as one is chosen. Only the
// medium is written; nothing is deleted there but the program's own temporaries that a killed
// export left (older than a minute).
// The base folder for a chosen folder: the folder above a chosen folder named "Kelbrin" (exact
// case), else the chosen folder. It never ends in a separator but at the root, so the next
// picker opens with it selected.
QString ExportBaseFolder(const QString& chosen);
// The Kelbrin folder inside a base folder.
QString KelbrinFolder(const QString& base);

TransferResult ExportStore(const TransferServices& services, TransferMode mode,
                           QString& rememberedFolder);
