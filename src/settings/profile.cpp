// A private-profile (INI) reader and writer that works on the file's text as it is.
//
// Text: a file that begins with FF FE is UTF-16 little-endian, one that begins with FE FF UTF-16
// big-endian (Unicode profile files); either is read and written as 16-bit units in its own byte
// order, a trailing odd byte kept but never read. Any other file is single-byte text whose bytes
// are taken as they are, a UTF-8 byte order mark at its start skipped. Callers' names and values
// are UTF-8 (a byte that is no UTF-8 goes into a Unicode file as U+FFFD); a Unicode file's values
// come back as UTF-8, a lone surrogate as U+FFFD.
//
// Reading: lines end at LF, CRLF or a lone CR. A line is trimmed of blanks, which are what the
// platform trims: space, TAB, LF, VT, FF, CR and Ctrl-Z. A trimmed line "[...]" with a "]" starts
// a section named by the text up to the line's last "]"; a "[" without "]" makes no header.
// Any other line that is not blank is a key: the text before its first "=" names it and the text
// after is its value, and a line without "=" is a key with the empty value. A NUL ends the name
// or value it falls in (the search for "]" and "=" goes on past it, as the line does). Names
// compare ASCII-case-insensitively, names and values are trimmed of blanks. There is no comment
// syntax. The keys above the first header make up the section with the empty name, so a "[]"
// header further down is shadowed by it. The first of duplicate sections, and the first of
// duplicate keys within it, wins. A value is handed over as the platform's reader puts it into
// the caller's buffer: without the quotes around the whole of it, cut to the size (see
// returnedValue). Every pass is linear in the file's size and keeps no per-line storage (a
// Unicode file is first copied into its 16-bit units).
//
// Writing changes only the one line concerned (or adds lines) and keeps every other byte. New
// lines take the file's first line break (CRLF when it has none); in a Unicode file they are
// UTF-16 with CRLF.
#include "settings/profile.h"

#include "forms/file_io.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <system_error>
#include <type_traits>

namespace wiblet::settings {

namespace {

template <class Char> using View = std::basic_string_view<Char>;
template <class Char> using Text = std::basic_string<Char>;

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";
constexpr std::size_t kUtf16MarkBytes = 2;
constexpr char32_t kReplacement = 0xFFFD;

template <class Char> constexpr std::uint32_t codeOf(Char c)
{
    return static_cast<std::make_unsigned_t<Char>>(c);
}

// NOTE: the platform's white-space test accepts the ASCII controls TAB to CR besides the space,
// and Ctrl-Z (0x1A, an old end-of-file mark) as well, at both ends of names and values.
template <class Char> bool isBlank(Char c)
{
    const std::uint32_t code = codeOf(c);
    return code == 0x20 || (code >= 0x09 && code <= 0x0D) || code == 0x1A;
}

template <class Char> View<Char> trim(View<Char> text)
{
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

template <class Char> View<Char> cutAtNul(View<Char> text)
{
    return text.substr(0, std::min(text.find(Char{0}), text.size()));
}

template <class Char> std::uint32_t asciiLower(Char c)
{
    const std::uint32_t code = codeOf(c);
    return code >= 'A' && code <= 'Z' ? code - 'A' + 'a' : code;
}

template <class Char> bool sameName(View<Char> a, View<Char> b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](Char x, Char y) { return asciiLower(x) == asciiLower(y); });
}

// --- Text conversions ----------------------------------------------------------------------

enum class Encoding { SingleByte, Utf16LittleEndian, Utf16BigEndian };

Encoding encodingOf(std::string_view fileText)
{
    if (fileText.starts_with(kUtf16LittleEndianMark)) {
        return Encoding::Utf16LittleEndian;
    }
    return fileText.starts_with(kUtf16BigEndianMark) ? Encoding::Utf16BigEndian : Encoding::SingleByte;
}

// The 16-bit units of a Unicode file's bytes after the mark; an odd last byte is no unit.
std::u16string unitsOf(std::string_view bytes, Encoding encoding)
{
    const std::size_t low = encoding == Encoding::Utf16LittleEndian ? 0 : 1;
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(codeOf(bytes[2 * i + low]) | (codeOf(bytes[2 * i + 1 - low]) << 8U));
    }
    return units;
}

void appendUnitBytes(std::string& out, char16_t unit, Encoding encoding)
{
    const char low = static_cast<char>(unit & 0xFFU);
    const char high = static_cast<char>(unit >> 8U);
    if (encoding == Encoding::Utf16LittleEndian) {
        out.push_back(low);
        out.push_back(high);
    } else {
        out.push_back(high);
        out.push_back(low);
    }
}

void appendUtf16(std::u16string& out, char32_t code)
{
    if (code >= 0x10000) {
        code -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (code >> 10U)));
        out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FFU)));
    } else {
        out.push_back(static_cast<char16_t>(code));
    }
}

// UTF-8 to UTF-16; a byte that starts no valid sequence becomes U+FFFD.
std::u16string toUtf16(std::string_view utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const std::uint32_t lead = codeOf(utf8[i]);
        std::size_t length = 0;
        char32_t code = 0;
        char32_t least = 0;
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1FU;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0FU;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07U;
            least = 0x10000;
        }
        bool valid = length > 0 && i + length <= utf8.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const std::uint32_t next = codeOf(utf8[i + k]);
            valid = (next & 0xC0U) == 0x80;
            code = (code << 6U) | (next & 0x3FU);
        }
        valid = valid && code >= least && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        appendUtf16(out, valid ? code : kReplacement);
        i += valid ? length : 1;
    }
    return out;
}

// UTF-16 to UTF-8, at most maxBytes bytes and never part of a character; a lone surrogate
// becomes U+FFFD.
std::string toUtf8(std::u16string_view units, std::size_t maxBytes)
{
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t code = units[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10U) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = kReplacement;
        }
        const std::size_t length = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        if (out.size() + length > maxBytes) {
            break;
        }
        if (length == 1) {
            out.push_back(static_cast<char>(code));
            continue;
        }
        static constexpr std::uint32_t kLeads[] = {0, 0, 0xC0, 0xE0, 0xF0};
        out.push_back(static_cast<char>(kLeads[length] | (code >> (6U * (length - 1)))));
        for (std::size_t k = length - 1; k > 0; --k) {
            out.push_back(static_cast<char>(0x80U | ((code >> (6U * (k - 1))) & 0x3FU)));
        }
    }
    return out;
}

// --- Lines ---------------------------------------------------------------------------------

// One line of the text: positions in the whole text.
struct Line {
    std::size_t begin = 0;       // first unit (after a byte order mark on the first line)
    std::size_t contentEnd = 0;  // start of the line break, or end of text
    std::size_t end = 0;         // after the line break
    bool hasBreak() const { return end > contentEnd; }
};

template <class Char> class LineReader {
public:
    LineReader(View<Char> text, std::size_t start) : text_(text), pos_(start) {}

    bool next(Line& line)
    {
        if (pos_ >= text_.size()) {
            return false;
        }
        static constexpr Char kBreaks[] = {Char('\r'), Char('\n')};
        line.begin = pos_;
        line.contentEnd = std::min(text_.find_first_of(View<Char>(kBreaks, 2), pos_), text_.size());
        line.end = line.contentEnd;
        if (line.end < text_.size()) {
            const bool crlf =
                text_[line.end] == Char('\r') && line.end + 1 < text_.size() && text_[line.end + 1] == Char('\n');
            line.end += crlf ? 2 : 1;
        }
        pos_ = line.end;
        return true;
    }

private:
    View<Char> text_;
    std::size_t pos_;
};

enum class LineKind { Blank, Section, Key };

template <class Char> struct Parsed {
    LineKind kind = LineKind::Blank;
    View<Char> name;   // section or key name, trimmed, as spelled
    View<Char> value;  // a key's raw value, trimmed; empty for a line without "="
};

template <class Char> Parsed<Char> parse(View<Char> text, const Line& line)
{
    const View<Char> body = trim(text.substr(line.begin, line.contentEnd - line.begin));
    Parsed<Char> parsed;
    if (body.empty()) {
        return parsed;
    }
    if (body.front() == Char('[')) {
        const std::size_t close = body.rfind(Char(']'));
        if (close != View<Char>::npos) {
            parsed.kind = LineKind::Section;
            parsed.name = trim(cutAtNul(body.substr(1, close - 1)));
            return parsed;
        }
    }
    parsed.kind = LineKind::Key;
    const std::size_t equals = body.find(Char('='));
    parsed.name = trim(cutAtNul(body.substr(0, equals)));
    if (equals != View<Char>::npos) {
        parsed.value = trim(cutAtNul(body.substr(equals + 1)));
    }
    return parsed;
}

// The raw value of key in section, or nothing when either is missing.
template <class Char>
std::optional<View<Char>> findValue(View<Char> text, std::size_t start, View<Char> section, View<Char> key)
{
    LineReader<Char> reader(text, start);
    Line line;
    bool inSection = section.empty();  // the keys above the first header
    while (reader.next(line)) {
        const Parsed<Char> parsed = parse(text, line);
        if (parsed.kind == LineKind::Section) {
            if (inSection) {
                return std::nullopt;  // the first matching section ended without the key
            }
            inSection = sameName(parsed.name, section);
        } else if (inSection && parsed.kind == LineKind::Key && sameName(parsed.name, key)) {
            return parsed.value;
        }
    }
    return std::nullopt;
}

template <class Char> bool endsWithBreak(View<Char> text)
{
    return !text.empty() && (text.back() == Char('\n') || text.back() == Char('\r'));
}

template <class Char> void appendSetting(Text<Char>& out, View<Char> key, View<Char> value, View<Char> lineBreak)
{
    out.append(key);
    out.push_back(Char('='));
    out.append(value);
    out.append(lineBreak);
}

template <class Char>
Text<Char> setValue(View<Char> text, std::size_t start, View<Char> section, View<Char> key, View<Char> value,
                    View<Char> lineBreak)
{
    const View<Char> wantedSection = trim(section);
    const View<Char> wantedKey = trim(key);

    LineReader<Char> reader(text, start);
    Line line;
    bool inSection = wantedSection.empty();  // the keys above the first header
    bool sectionFound = inSection;
    std::optional<Line> lastFilled;  // the last non-blank line of the matching section so far
    while (reader.next(line)) {
        const Parsed<Char> parsed = parse(text, line);
        if (parsed.kind == LineKind::Section) {
            if (inSection) {
                break;
            }
            inSection = sameName(parsed.name, wantedSection);
            if (inSection) {
                sectionFound = true;
                lastFilled = line;
            }
            continue;
        }
        if (!inSection || parsed.kind == LineKind::Blank) {
            continue;
        }
        if (sameName(parsed.name, wantedKey)) {
            Text<Char> out;
            out.reserve(text.size() + value.size() + 2);
            out.append(text.substr(0, line.begin));
            out.append(parsed.name);
            out.push_back(Char('='));
            out.append(value);
            out.append(text.substr(line.contentEnd));
            return out;
        }
        lastFilled = line;
    }

    Text<Char> out;
    out.reserve(text.size() + section.size() + key.size() + value.size() + 8);
    if (lastFilled) {
        out.append(text.substr(0, lastFilled->end));
        if (!lastFilled->hasBreak()) {
            out.append(lineBreak);
        }
        appendSetting(out, key, value, lineBreak);
        out.append(text.substr(lastFilled->end));
        return out;
    }
    if (sectionFound) {
        // The section with the empty name has no line yet: the key goes first.
        out.append(text.substr(0, start));
        appendSetting(out, key, value, lineBreak);
        out.append(text.substr(start));
        return out;
    }

    out.append(text);
    if (text.size() > start && !endsWithBreak(text)) {
        out.append(lineBreak);
    }
    out.push_back(Char('['));
    out.append(section);
    out.push_back(Char(']'));
    out.append(lineBreak);
    appendSetting(out, key, value, lineBreak);
    return out;
}

// The single-byte file's own line break: the first one in it, CRLF when it has none.
std::string_view lineBreakStyle(std::string_view text)
{
    const std::size_t brk = text.find_first_of("\r\n");
    if (brk == std::string_view::npos) {
        return "\r\n";
    }
    if (text[brk] == '\n') {
        return "\n";
    }
    return brk + 1 < text.size() && text[brk + 1] == '\n' ? std::string_view("\r\n") : std::string_view("\r");
}

// What the platform's reader hands over of a value in a buffer of maxUnits units and a NUL. A
// value whose whole text starts and ends with the same quote loses its opening quote, and as much
// of the rest as fits is copied; when the buffer reaches as far as the closing quote, the last
// unit copied goes as well. So the closing quote goes when the value fits, and a quoted value cut
// in the buffer never keeps its opening quote.
// NOTE: a quoted text that exactly fills the buffer thus loses its last character too; the
// platform's reader does the same.
template <class Char> View<Char> returnedValue(View<Char> value, std::size_t maxUnits)
{
    const bool quoted = value.size() >= 2 && (value.front() == Char('"') || value.front() == Char('\'')) &&
                        value.back() == value.front();
    if (!quoted) {
        return value.substr(0, maxUnits);
    }
    const View<Char> rest = value.substr(1);  // the text and its closing quote
    View<Char> copied = rest.substr(0, maxUnits);
    if (rest.size() - copied.size() <= 1 && !copied.empty()) {
        copied.remove_suffix(1);
    }
    return copied;
}

bool holdsLineBreakOrNul(std::string_view text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

std::string profileGet(std::string_view fileText, std::string_view section, std::string_view key, std::size_t maxBytes)
{
    section = trim(section);
    key = trim(key);
    const Encoding encoding = encodingOf(fileText);
    if (encoding != Encoding::SingleByte) {
        const std::u16string units = unitsOf(fileText.substr(kUtf16MarkBytes), encoding);
        const std::optional<std::u16string_view> value = findValue<char16_t>(units, 0, toUtf16(section), toUtf16(key));
        // NOTE: the platform reads a Unicode file into a buffer of as many 16-bit units as the
        // caller's bytes, and converts what it holds after.
        return value ? toUtf8(returnedValue(*value, maxBytes), maxBytes) : std::string();
    }
    const std::size_t start = fileText.starts_with(kUtf8Mark) ? kUtf8Mark.size() : 0;
    const std::optional<std::string_view> value = findValue(fileText, start, section, key);
    return value ? std::string(returnedValue(*value, maxBytes)) : std::string();
}

std::string profileSet(std::string_view fileText, std::string_view section, std::string_view key,
                       std::string_view value)
{
    const Encoding encoding = encodingOf(fileText);
    if (encoding == Encoding::SingleByte) {
        const std::size_t start = fileText.starts_with(kUtf8Mark) ? kUtf8Mark.size() : 0;
        return setValue(fileText, start, section, key, value, lineBreakStyle(fileText));
    }
    const std::string_view body = fileText.substr(kUtf16MarkBytes);
    const std::u16string units =
        setValue<char16_t>(unitsOf(body, encoding), 0, toUtf16(section), toUtf16(key), toUtf16(value), u"\r\n");
    std::string out;
    out.reserve(kUtf16MarkBytes + 2 * units.size() + 1);
    out.append(fileText.substr(0, kUtf16MarkBytes));
    for (const char16_t unit : units) {
        appendUnitBytes(out, unit, encoding);
    }
    if (body.size() % 2 != 0) {
        out.push_back(body.back());
    }
    return out;
}

std::string readProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                              std::size_t maxBytes)
{
    const std::optional<std::string> text = forms::readWholeFile(file);
    return text ? profileGet(*text, section, key, maxBytes) : std::string();
}

bool writeProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                        std::string_view value)
{
    // These would break the line structure: a value could spill into new lines, a section name
    // with "]" or a key with "=" would read back differently, a key starting with "[" could read
    // as a section.
    if (holdsLineBreakOrNul(section) || holdsLineBreakOrNul(key) || holdsLineBreakOrNul(value) ||
        section.find(']') != std::string_view::npos || key.find('=') != std::string_view::npos ||
        trim(key).substr(0, 1) == "[") {
        return false;
    }

    std::optional<std::string> current = forms::readWholeFile(file);
    if (!current) {
        // Only a file that is really absent counts as empty; one that exists but cannot be read
        // (a folder, no permission, a dangling link) must not be overwritten with one setting.
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::symlink_status(file, error);
        if (status.type() != std::filesystem::file_type::not_found) {
            return false;
        }
        current.emplace();
    }

    const std::string updated = profileSet(*current, section, key, value);
    if (updated == *current) {
        return true;
    }
    return forms::replaceFileAtomically(file, updated);
}

}  // namespace wiblet::settings
