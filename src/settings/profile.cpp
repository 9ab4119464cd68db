// A private-profile (INI) reader and writer that works on the file's bytes as they are.
//
// Reading: lines end at LF, CRLF or a lone CR; a UTF-8 byte order mark at the start is skipped;
// a NUL ends the text of its line (the line break still ends the line). Leading blanks (spaces,
// tabs) of a line are ignored. "[name]" starts a section (text after the first "]" is ignored; a
// "[" without "]" is an ordinary line); "key=value" is split at the first "="; a line without
// "=" is no key at all, so it never hides a later spelling of the same key and is never replaced.
// Names compare ASCII-case-insensitively, names and values are trimmed of blanks, and a value
// wrapped in one matching pair of quotes loses them. There is no comment syntax. The first of
// duplicate sections, and the first of duplicate keys within it, wins; lines before any section
// belong to none. Every pass is linear in the file's size and keeps no per-line storage.
//
// Writing changes only the one line concerned (or adds lines) and keeps every other byte.
#include "settings/profile.h"

#include "forms/file_io.h"

#include <algorithm>
#include <optional>
#include <system_error>

namespace settings {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

// One line of the file: positions in the whole text.
struct Line {
    std::size_t begin = 0;       // first byte (after the byte order mark on the first line)
    std::size_t textEnd = 0;     // end of the text that counts: the first NUL, or contentEnd
    std::size_t contentEnd = 0;  // start of the line break, or end of file
    std::size_t end = 0;         // after the line break
    bool hasBreak() const { return end > contentEnd; }
};

class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text)
    {
        if (text_.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
            pos_ = kByteOrderMark.size();
        }
    }

    bool next(Line& line)
    {
        if (pos_ >= text_.size()) {
            return false;
        }
        line.begin = pos_;
        const std::size_t brk = text_.find_first_of("\r\n", pos_);
        line.contentEnd = brk == std::string_view::npos ? text_.size() : brk;
        const std::size_t nul = text_.substr(0, line.contentEnd).find('\0', pos_);
        line.textEnd = nul == std::string_view::npos ? line.contentEnd : nul;
        line.end = line.contentEnd;
        if (line.end < text_.size()) {
            line.end += (text_[line.end] == '\r' && line.end + 1 < text_.size() && text_[line.end + 1] == '\n') ? 2 : 1;
        }
        pos_ = line.end;
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

enum class LineKind { Other, Section, Key };

struct Parsed {
    LineKind kind = LineKind::Other;
    std::string_view name;   // section or key name, trimmed, as spelled
    std::string_view value;  // a key's raw value, trimmed
};

Parsed parse(std::string_view text, const Line& line)
{
    const std::string_view body = trim(text.substr(line.begin, line.textEnd - line.begin));
    Parsed parsed;
    if (!body.empty() && body.front() == '[') {
        const std::size_t close = body.find(']');
        if (close != std::string_view::npos) {
            parsed.kind = LineKind::Section;
            parsed.name = trim(body.substr(1, close - 1));
            return parsed;
        }
    }
    const std::size_t equals = body.find('=');
    if (equals != std::string_view::npos) {
        parsed.kind = LineKind::Key;
        parsed.name = trim(body.substr(0, equals));
        parsed.value = trim(body.substr(equals + 1));
    }
    return parsed;
}

bool isBlankLine(std::string_view text, const Line& line)
{
    const std::string_view content = text.substr(line.begin, line.contentEnd - line.begin);
    return std::all_of(content.begin(), content.end(), isBlank);
}

std::string_view unquote(std::string_view value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// The file's own line break: the first one in it, CRLF when it has none.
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

bool endsWithBreak(std::string_view text)
{
    return !text.empty() && (text.back() == '\n' || text.back() == '\r');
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
    LineReader reader(fileText);
    Line line;
    bool inSection = false;
    while (reader.next(line)) {
        const Parsed parsed = parse(fileText, line);
        if (parsed.kind == LineKind::Section) {
            if (inSection) {
                return {};  // the first matching section ended without the key
            }
            inSection = sameName(parsed.name, section);
        } else if (inSection && parsed.kind == LineKind::Key && sameName(parsed.name, key)) {
            const std::string_view value = unquote(parsed.value);
            return std::string(value.substr(0, std::min(maxBytes, value.size())));
        }
    }
    return {};
}

std::string profileSet(std::string_view fileText, std::string_view section, std::string_view key,
                       std::string_view value)
{
    const std::string_view wantedSection = trim(section);
    const std::string_view wantedKey = trim(key);
    const std::string_view lineBreak = lineBreakStyle(fileText);

    LineReader reader(fileText);
    Line line;
    bool inSection = false;
    std::optional<Line> lastFilled;  // the last non-blank line of the matching section so far
    while (reader.next(line)) {
        const Parsed parsed = parse(fileText, line);
        if (parsed.kind == LineKind::Section) {
            if (inSection) {
                break;
            }
            inSection = sameName(parsed.name, wantedSection);
            if (inSection) {
                lastFilled = line;
            }
            continue;
        }
        if (!inSection) {
            continue;
        }
        if (parsed.kind == LineKind::Key && sameName(parsed.name, wantedKey)) {
            std::string out;
            out.reserve(fileText.size() + value.size() + 2);
            out.append(fileText.substr(0, line.begin));
            out.append(parsed.name);
            out.push_back('=');
            out.append(value);
            out.append(fileText.substr(line.contentEnd));
            return out;
        }
        if (!isBlankLine(fileText, line)) {
            lastFilled = line;
        }
    }

    std::string out;
    out.reserve(fileText.size() + section.size() + key.size() + value.size() + 8);
    if (lastFilled) {
        out.append(fileText.substr(0, lastFilled->end));
        if (!lastFilled->hasBreak()) {
            out.append(lineBreak);
        }
        out.append(key);
        out.push_back('=');
        out.append(value);
        out.append(lineBreak);
        out.append(fileText.substr(lastFilled->end));
        return out;
    }

    out.append(fileText);
    const bool onlyMark = fileText == kByteOrderMark;
    if (!fileText.empty() && !onlyMark && !endsWithBreak(fileText)) {
        out.append(lineBreak);
    }
    out.push_back('[');
    out.append(section);
    out.push_back(']');
    out.append(lineBreak);
    out.append(key);
    out.push_back('=');
    out.append(value);
    out.append(lineBreak);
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
    // with "]" or a key with "=" would read back differently, a key starting with "[" would read
    // as a section.
    if (holdsLineBreakOrNul(section) || holdsLineBreakOrNul(key) || holdsLineBreakOrNul(value) ||
        section.find(']') != std::string_view::npos || key.find('=') != std::string_view::npos ||
        trim(key).substr(0, 1) == "[") {
        return false;
    }

    std::optional<std::string> current = forms::readWholeFile(file);
    if (!current) {
        // Only a file that is really absent counts as empty; one that exists but cannot be read
        // (a folder, no permission) must not be overwritten with a file holding one setting.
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

}  // namespace settings
