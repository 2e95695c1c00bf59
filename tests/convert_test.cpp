// The conversion's rules tried in the test process: the quote rule's copy
// at every offset of its steps, a field's last bytes, and a second
// conversion that must not see anything of the first.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "convert/fields.h"
#include "in_process.h"
#include "run_program.h"

using namespace testing_support;
namespace convert = tolvane::convert;

namespace {

std::string Input(const std::string& lines) { return "BEGIN_FTP_LIST\r\n" + Dos(lines); }

// The text as a field holds it: each double quote an apostrophe.
std::string Quoted(std::string text) {
    for (char& c : text)
        if (c == '"') c = '\'';
    return text;
}

}  // namespace

// Only the double quote changes, wherever it stands in a step of the copy
// (16 bytes, or 8 in the portable build), and none of its neighbours in
// the code table or in its bits: '!' and '#' beside it, the apostrophe it
// becomes, 0xA2 (a double quote with the top bit set) and 0xA3.
TEST(QuoteRule, OnlyTheDoubleQuoteChangesAtEveryOffset) {
    for (char c : {'!', '"', '#', '\'', '\xA2', '\xA3', '\x02', '\x62'}) {
        for (std::size_t at = 0; at < 16; ++at) {
            for (std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{9}, std::size_t{23}}) {
                const std::string text = std::string(at, 'a') + c + std::string(after, 'b');
                SCOPED_TRACE("0x" + std::to_string(static_cast<unsigned char>(c)) + " at " + std::to_string(at) +
                             " of " + std::to_string(text.size()));
                Converted got = ConvertInProcess(Input("Site   : " + text + "\nComment: " + text + text + "\n"));
                EXPECT_EQ(got.rows, header + Row({Quoted(text), "", "", "", "", "", "", "", "", "", "",
                                                  Quoted(text + text)}));
            }
        }
    }
}

namespace {

// A field buffer of the test's own with guard bytes behind it, put in
// place of field 0 for one test; the line buffer's room is the copy's.
class GuardedField {
public:
    static constexpr std::size_t guard = 32;
    GuardedField() {
        convert::ObtainFields();
        saved_ = convert::fields[0];
        storage_.fill('\x5A');
        convert::fields[0] = storage_.data();
    }
    ~GuardedField() {
        convert::fields[0] = saved_;
        convert::fieldLengths[0] = 0;
        saved_[0] = 0;
    }
    GuardedField(const GuardedField&) = delete;
    GuardedField& operator=(const GuardedField&) = delete;

    // The field filled with `length` x's.
    void Fill(std::size_t length) {
        storage_.fill('\x5A');
        std::fill_n(storage_.data(), length, 'x');
        storage_[length] = 0;
        convert::fieldLengths[0] = length;
    }
    std::string Text() const { return std::string(storage_.data(), convert::fieldLengths[0]); }
    bool GuardWhole() const {
        for (std::size_t i = convert::fieldSize; i < storage_.size(); ++i)
            if (storage_[i] != '\x5A') return false;
        return true;
    }

private:
    std::array<char, convert::fieldSize + guard> storage_{};
    char* saved_ = nullptr;
};

}  // namespace

// Appends to a nearly full field: nothing is written past the field's
// 4096 bytes, the text is whole up to the limit, and a double quote as its
// last character still becomes an apostrophe where the copy goes byte by
// byte.
TEST(QuoteRule, NearlyFullFieldsKeepTheRuleAndTheirBounds) {
    GuardedField field;
    std::array<char, 300> line{};  // a line with the reader's room behind it
    for (std::size_t length = 4040; length <= convert::fieldLimit; ++length) {
        for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{10}, std::size_t{17},
                              std::size_t{40}}) {
            SCOPED_TRACE(std::to_string(n) + " onto " + std::to_string(length));
            std::string text(n - 1, 'y');
            text += '"';
            std::copy(text.begin(), text.end(), line.begin());
            field.Fill(length);
            if (n <= convert::fieldLimit - length) {
                convert::AppendToField(0, line.data(), n);
                EXPECT_EQ(field.Text(), std::string(length, 'x') + Quoted(text));
            }
            EXPECT_TRUE(field.GuardWhole()) << "written past the field";
        }
    }
}

// A second conversion in one process starts afresh: the first one's
// longest texts, a record it left pending (its Site empty, so unwritten)
// and its count of records are all gone.
TEST(InProcess, SecondConversionStartsAfresh) {
    const std::string first = Input(
        "Site   : a long first site name\nComment: a comment of the first conversion\n"
        "Site   : another\nSite   : \nCountry: left pending\nURL    : also pending\n");
    const std::string second = Input("Site   : b\nGMT    : +1\n");
    const Converted alone = ConvertInProcess(second);
    ASSERT_EQ(alone.rows, header + Row({"b", "", "+1"}));
    ASSERT_EQ(alone.messages, Report({1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    ConvertInProcess(first);
    const Converted after = ConvertInProcess(second);
    EXPECT_EQ(after.rows, alone.rows);
    EXPECT_EQ(after.messages, alone.messages);
}
