#include "convert/fields.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "run/reader.h"
#include "run/streams.h"

namespace tolvane::convert {

std::array<char*, fieldCount> fields{};
std::array<std::size_t, fieldCount> fieldLengths{};
std::array<int, fieldCount> maxLengths{};
std::array<bool, fieldCount> fieldMayHoldQuote{};

namespace {

// Whether a field has lost text in the record being assembled.
std::array<bool, fieldCount> truncated{};

using KeyBytes = std::array<unsigned char, 8>;

// KeyOfHead for a whole word, the same number built byte by byte.
constexpr KeywordKey KeyOf(std::string_view word) {
    KeyBytes bytes{};
    for (std::size_t i = 0; i < word.size(); ++i) bytes[i] = static_cast<unsigned char>(word[i]) & 0xDF;
    bytes[7] = static_cast<unsigned char>(word.size());
    return std::bit_cast<KeywordKey>(bytes);
}

constexpr std::array<KeywordKey, fieldCount> nameKeys = [] {
    std::array<KeywordKey, fieldCount> keys{};
    for (int i = 0; i < fieldCount; ++i) keys[i] = KeyOf(titles[i]);
    return keys;
}();

// The keys go into 32 slots by a multiplicative hash whose multiplier is
// chosen, when the program is compiled, so that no two names share a slot:
// a lookup is one multiplication and one compare.
constexpr int slotBits = 5;

constexpr unsigned SlotOf(KeywordKey key, KeywordKey multiplier) {
    return static_cast<unsigned>((key * multiplier) >> (64 - slotBits));
}

constexpr KeywordKey multiplier = [] {
    for (KeywordKey m = 0x9E3779B97F4A7C15;; m += 0x9E3779B97F4A7C16) {  // odd numbers only
        std::array<bool, 1 << slotBits> used{};
        bool collision = false;
        for (KeywordKey key : nameKeys) {
            collision = collision || used[SlotOf(key, m)];
            used[SlotOf(key, m)] = true;
        }
        if (!collision) return m;
    }
}();

constexpr std::array<signed char, 1 << slotBits> slots = [] {
    std::array<signed char, 1 << slotBits> table{};
    table.fill(-1);
    for (int i = 0; i < fieldCount; ++i) table[SlotOf(nameKeys[i], multiplier)] = static_cast<signed char>(i);
    return table;
}();

constexpr bool LettersOnly(std::string_view name) {
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    return name.size() <= static_cast<std::size_t>(maxKeyword);
}
static_assert([] {
    for (std::string_view name : titles)
        if (!LettersOnly(name)) return false;
    return true;
}(), "the keyword compare needs names of at most 7 letters");

void WarnTruncated(int field) {
    using namespace run;
    Put(standardOutput, "*** Field '");
    Put(standardOutput, titles[field]);
    Put(standardOutput, "' truncated to 4095 characters at line ");
    PutNumber(standardOutput, lineNumber);
    EndLine(standardOutput);
}

}  // namespace

int LookUpKey(KeywordKey key) {
    int i = slots[SlotOf(key, multiplier)];
    return i >= 0 && nameKeys[i] == key ? i : -1;
}

int LookUpKeyword(std::string_view keyword) {
    if (keyword.empty() || keyword.size() > static_cast<std::size_t>(maxKeyword)) return -1;
    std::uint64_t head = 0;
    std::memcpy(&head, keyword.data(), keyword.size());
    return LookUpKey(KeyOfHead(head, static_cast<int>(keyword.size())));
}

void AppendTruncated(int field, const char* text, std::size_t n) {
    fieldMayHoldQuote[field] = true;
    if (!truncated[field]) WarnTruncated(field);
    truncated[field] = true;
    std::size_t& length = fieldLengths[field];
    n = std::min(n, fieldLimit - length);
    std::memcpy(fields[field] + length, text, n);
    length += n;
    fields[field][length] = 0;
}

void ClearFields() {
    for (int i = 0; i < fieldCount; ++i) {
        fields[i][0] = 0;
        fieldLengths[i] = 0;
        fieldMayHoldQuote[i] = false;
        truncated[i] = false;
    }
}

void ResetFields() {
    if (fields[0] != nullptr) ClearFields();
    maxLengths.fill(0);
}

}  // namespace tolvane::convert
