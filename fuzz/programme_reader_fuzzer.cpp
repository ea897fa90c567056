// Any bytes as a stored listing: the reader gives programmes only for a grid it read, each within
// the broadcast day, in order within its channel, and every stop settled after SettleStops.
#include "guide/programme_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Aborts rather than returning, since the fuzzer keeps an input only when the process crashes on
// it.
void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "programme reader: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QDate date(2027, 1, 5);
    // The name carries 20270105, the same day as date, from which the bounds below are built.
    guide::ReadResult read = guide::ReadProgrammes(bytes, QStringLiteral("10820270105.htm"));
    const guide::ReadReport& report = read.report;
    Check(report.cellsRead <= report.cells, "more cells read than there are");
    // Holds both ways: a readable grid that gives no programmes fails here too.
    Check(report.Readable() != read.programmes.isEmpty(), "programmes of an unreadable grid");
    const QDateTime dayStart = guide::JapanInstant(date, QTime(4, 0));
    const QDateTime dayEnd = guide::BroadcastDayEnd(date);
    for (qsizetype i = 0; i < read.programmes.size(); ++i) {
        const guide::Programme& programme = read.programmes[i];
        Check(!programme.title.isEmpty() && !programme.channel.isEmpty(), "a nameless programme");
        Check(programme.start >= dayStart && programme.start < dayEnd, "a start outside the day");
        // Looks only at the next entry, so a channel's programmes must stand together in the list.
        const bool lastOfChannel =
            i + 1 == read.programmes.size() || read.programmes[i + 1].channel != programme.channel;
        // For channels A, A, B the first A needs a stop, while the second A and B must still be
        // open.
        Check(programme.stop.isValid() != lastOfChannel, "an open stop that is not the last");
        Check(!programme.stop.isValid() || programme.stop >= programme.start, "stop before start");
    }
    // Must come after the loop above, which requires each channel's last stop to be open.
    guide::SettleStops(read.programmes, nullptr);
    for (const guide::Programme& programme : read.programmes) {
        // A stop may equal dayEnd, though a start may not.
        Check(programme.stop.isValid() && programme.stop <= dayEnd, "a stop left open");
    }
    return 0;
}
