#pragma once

#include "guide/programme.h"

#include <QString>
#include <functional>

// A calendar raises an event's SEQUENCE when the event changed, so a calendar that has it
// already takes the new hours. A programme counts as changed when its hour differed at the last
// replacement of its listing (the freshness record's changed hours); its sequence is then the
// minute of that replacement, counted from 2026, which grows with every later change.
std::function<int(const guide::Programme&)> ChangedHourSequence(const QString& programFolder);
