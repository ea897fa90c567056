#pragma once

#include <QIcon>

// The program's own icon, every size of it, for the window and its boxes.
QIcon ProgramIcon();
