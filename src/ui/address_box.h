#pragma once

#include <QString>

// What the address box's text is when the user presses Enter (or 移動): an address the lower
// pane opens, or other text, which the window may treat as something else to look for.
enum class AddressKind {
    Web,       // "http:" or "https:", or a host written with "www" ("www.example.jp")
    LocalFile, // "file:"
    Other,     // anything else: words, an empty box
};

AddressKind AddressKindOf(const QString& text);

inline bool IsAddress(const QString& text) {
    return AddressKindOf(text) != AddressKind::Other;
}
