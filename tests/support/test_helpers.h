#pragma once

// Helpers every test folder uses: bytes of literals, whole-file reads, texts from UTF-8 literals,
// readable failure messages for texts, and one way to name the rows of a parameterised table.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

// Every byte of a literal, NULs included.
template <std::size_t N> QByteArray Raw(const char (&bytes)[N]) {
    return QByteArray(bytes, qsizetype(N - 1));
}

// The file's bytes, or empty bytes when it cannot be read.
QByteArray ReadAll(const QString& path);

// A text from a UTF-8 literal.
QString Text(const char* utf8);

// Texts print as quoted UTF-8 in failure messages.
void PrintTo(const QString& text, std::ostream* out);

// Names each row of a table by its `name` field:
//   INSTANTIATE_TEST_SUITE_P(Cases, SomeTest, testing::Values(...), RowName());
struct RowName {
    template <typename Row> std::string operator()(const testing::TestParamInfo<Row>& row) const {
        return std::string(row.param.name);
    }
};
