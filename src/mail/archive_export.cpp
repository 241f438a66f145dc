/*
 * Searches archived messages without regard to ASCII case and writes them out as mboxrd text with
 * mail headers, UTF-8 bodies and base64 attachments. The search rules out most places with a
 * vector scan where one is built and finishes with Horspool's method. For the export, each entry
 * becomes a head, a Message-ID and a rest; only the id depends on the entries before it, through a
 * count kept per content hash. An entry can therefore be prepared by itself, but the ids have to
 * be given out in archive order. MboxWriter holds that count, and the one-call functions build on
 * the same helpers.
 */
#include "mail/archive_export.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "store/date_stamp.h"
#include "text/ascii.h"
#include "text/cp1252.h"
#include "text/output_text.h"
#include "text/vector_width.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mail {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Upper case of each byte (ASCII letters only).
const std::array<unsigned char, 256>& FoldTable() {
  // Built on the first call and shared afterwards. Bytes from 0x80 up are not folded, so accented
  // letters match only in the same case.
  static const std::array<unsigned char, 256> table = [] {
    std::array<unsigned char, 256> t{};
    for (std::size_t b = 0; b < t.size(); ++b)
      t[b] = static_cast<unsigned char>(text::UpperAscii(static_cast<char>(b)));
    return t;
  }();
  return table;
}

// Whether one of the places whose bits are set in candidates, counted from
// text, holds the folded key in full.
bool AnyHolds(const unsigned char* text, unsigned candidates, const unsigned char* key, std::size_t m) {
  const std::array<unsigned char, 256>& fold = FoldTable();
  while (candidates != 0) {
    const unsigned char* here = text + __builtin_ctz(candidates);
    // Clears the lowest set bit, the place just taken: 1010 becomes 1000, and the next round tries
    // place 3.
    candidates &= candidates - 1;
    std::size_t k = 0;
    while (k < m && fold[here[k]] == key[k]) ++k;
    if (k == m) return true;
  }
  return false;
}

// A letter is compared with its case bit set, so that one comparison finds
// both cases.
char CaseBit(unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? 0x20 : 0); }

#if defined(__SSE2__)
// Sixteen places at a time: those whose first and last bytes could match
// are compared in full. Returns where the places left to try begin, or npos
// when one matched.
std::size_t ScanBlocks(std::string_view haystack, std::string_view folded) {
  const std::size_t m = folded.size();
  const auto* text = reinterpret_cast<const unsigned char*>(haystack.data());
  const auto* key = reinterpret_cast<const unsigned char*>(folded.data());
  // With the bit set, 'A' (0x41) and 'a' (0x61) both become 0x61. For a digit or sign the mask is
  // 0 and the byte must match exactly. This relies on the key being in upper case already.
  const __m128i first_bit = _mm_set1_epi8(CaseBit(key[0]));
  const __m128i last_bit = _mm_set1_epi8(CaseBit(key[m - 1]));
  const __m128i first = _mm_or_si128(_mm_set1_epi8(static_cast<char>(key[0])), first_bit);
  const __m128i last = _mm_or_si128(_mm_set1_epi8(static_cast<char>(key[m - 1])), last_bit);
  std::size_t at = 0;
  // The bound keeps the second load, which begins m - 1 bytes further on, inside the text. With 5
  // key bytes and 40 of text, blocks run at 0 and 16, and 32 is returned; a text too short for one
  // block returns 0.
  for (; at + m - 1 + 16 <= haystack.size(); at += 16) {
    const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    // Shifted by m - 1, so that lane i of both loads belongs to the same place: its first byte
    // here above, its last byte here.
    const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + m - 1));
    const auto candidates = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
        _mm_cmpeq_epi8(_mm_or_si128(starts, first_bit), first), _mm_cmpeq_epi8(_mm_or_si128(ends, last_bit), last))));
    if (candidates != 0 && AnyHolds(text + at, candidates, key, m)) return std::string_view::npos;
  }
  return at;
}
#endif

#if defined(__x86_64__)
// The same, thirty-two places at a time.
[[gnu::target("avx2")]] std::size_t ScanBlocksAvx2(std::string_view haystack, std::string_view folded) {
  // Compiled for AVX2 whatever the rest of the program targets, so it may be called only after the
  // processor was found to have it; In makes that choice.
  const std::size_t m = folded.size();
  const auto* text = reinterpret_cast<const unsigned char*>(haystack.data());
  const auto* key = reinterpret_cast<const unsigned char*>(folded.data());
  const __m256i first_bit = _mm256_set1_epi8(CaseBit(key[0]));
  const __m256i last_bit = _mm256_set1_epi8(CaseBit(key[m - 1]));
  const __m256i first = _mm256_or_si256(_mm256_set1_epi8(static_cast<char>(key[0])), first_bit);
  const __m256i last = _mm256_or_si256(_mm256_set1_epi8(static_cast<char>(key[m - 1])), last_bit);
  std::size_t at = 0;
  for (; at + m - 1 + 32 <= haystack.size(); at += 32) {
    const __m256i starts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at));
    const __m256i ends = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at + m - 1));
    const __m256i both = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(starts, first_bit), first),
                                          _mm256_cmpeq_epi8(_mm256_or_si256(ends, last_bit), last));
    const auto candidates = static_cast<unsigned>(_mm256_movemask_epi8(both));
    if (candidates != 0 && AnyHolds(text + at, candidates, key, m)) return std::string_view::npos;
  }
  return at;
}
#endif

// The defaults, midnight on 1 January 1970, stand for whatever part of a stamp cannot be decoded.
struct Stamp {
  std::chrono::year_month_day date{std::chrono::year{1970}, std::chrono::month{1}, std::chrono::day{1}};
  int hour = 0;
  int minute = 0;
};

// Date and time are taken separately, so a bad date does not cost a good time. The ok() test
// matters to the callers: a month of 0 would index before the start of kMonths.
Stamp Unpack(std::int32_t date_stamp) {
  Stamp stamp;
  const store::DecodedDateStamp decoded = store::DecodeDateStamp(date_stamp);
  if (decoded.date) {
    const std::chrono::year_month_day date{std::chrono::year{decoded.date->year},
                                           std::chrono::month{static_cast<unsigned>(decoded.date->month)},
                                           std::chrono::day{static_cast<unsigned>(decoded.date->day)}};
    if (date.ok()) stamp.date = date;
  }
  if (decoded.time) {
    stamp.hour = decoded.time->hour;
    stamp.minute = decoded.time->minute;
  }
  return stamp;
}

// Sunday comes first because c_encoding() counts from Sunday as 0.
constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

const char* DayName(const Stamp& stamp) {
  return kDays[std::chrono::weekday{std::chrono::sys_days{stamp.date}}.c_encoding()];
}
const char* MonthName(const Stamp& stamp) { return kMonths[static_cast<unsigned>(stamp.date.month()) - 1]; }

// Three bytes become four characters, and a short last group is padded: "Ma" gives the group
// 0x4D6100 and the text "TWE=". Empty input gives empty output.
std::string Base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Through unsigned char, since a byte from 0x80 up would otherwise be sign-extended and spill
    // over the whole group.
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
  }
  return out;
}

// Printable ASCII that no reader takes for an encoded word.
bool IsPlainAscii(std::string_view cp1252) {
  // Control characters fail as well, so a line break in a name or comment ends up inside an
  // encoded word and cannot start a header line of its own.
  for (const char c : cp1252) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E) return false;
  }
  return cp1252.find("=?") == std::string_view::npos;
}

// The characters of an atom (RFC 5322 atext).
bool IsAtomCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x80) return false;
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// RFC 2047 encoded words of the text, each at most 60 characters (the limit
// is 75), so that a header line holding one stays within 76; a character
// is never split between two words.
std::vector<std::string> EncodedWords(std::string_view cp1252) {
  // With the 10 characters of "=?utf-8?b?" and the 2 of "?=", 48 make 60. A multiple of 3 also
  // keeps padding out of full words.
  constexpr std::size_t kBytesPerWord = 36;  // 48 base64 characters
  const std::string utf8 = text::OutputText(cp1252, text::TextUse::kRawLine);
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < utf8.size()) {
    // The cut moves back while it would fall on a continuation byte. For a three-byte character at
    // bytes 34 to 36, end goes from 36 to 34 and the character opens the next word.
    std::size_t end = std::min(utf8.size(), start + kBytesPerWord);
    while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    words.push_back("=?utf-8?b?" + Base64(std::string_view(utf8).substr(start, end - start)) + "?=");
    start = end;
  }
  return words;
}

// A header line of blank-separated parts, folded before a part that would
// take the line past 76 characters.
std::string Header(std::string_view name, const std::vector<std::string>& parts) {
  std::string out(name);
  out += ':';
  std::size_t line = out.size();
  for (const std::string& part : parts) {
    // The first part stays on the name's line however long it is, so no header begins with an
    // empty line. Two 60-character words under "Subject" bring the line to 69, then 130 would
    // exceed 76, so the second is folded; the blank added below marks the continuation.
    if (line > name.size() + 1 && line + 1 + part.size() > 76) {
      out += "\n";
      line = 0;
    }
    out += ' ';
    out += part;
    line += 1 + part.size();
  }
  return out + "\n";
}

// An unstructured header's text: as it is when plain, else encoded words.
std::vector<std::string> TextParts(std::string_view cp1252) {
  // Plain text is a single part, so a long plain subject stays on one line.
  if (IsPlainAscii(cp1252)) return {std::string(cp1252)};
  return EncodedWords(cp1252);
}

// The display name: a plain word, a quoted string, or encoded words.
std::vector<std::string> DisplayName(std::string_view name) {
  // A blank or a dot is enough for quoting: SMITH stays bare, "J. SMITH" gets quotes. Inside them,
  // quotes and backslashes are escaped.
  if (!IsPlainAscii(name)) return EncodedWords(name);
  bool atom = true;
  for (const char c : name) atom = atom && IsAtomCharacter(c);
  if (atom) return {std::string(name)};
  std::string quoted = "\"";
  for (const char c : name) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return {quoted + '"'};
}

// Makes the name usable before the @: "JOHN SMITH" becomes JOHN_SMITH. Different names can end up
// the same here; the display name keeps them apart for the reader.
std::string LocalPart(std::string_view name) {
  std::string out;
  for (const char c : name) out += IsAtomCharacter(c) || c == '.' ? c : '_';
  // A dot only between atoms.
  if (out.starts_with('.') || out.ends_with('.') || out.find("..") != std::string::npos) {
    // One misplaced dot replaces all of them: "A..B.C" becomes A__B_C.
    for (char& c : out) c = c == '.' ? '_' : c;
  }
  return out.empty() ? std::string("UNKNOWN") : out;
}

// FS_1 becomes FS-1.invalid, and a name with no letter or digit becomes SERVER.invalid. The
// .invalid domain is reserved, so a reply to such an address cannot reach a real host.
std::string Domain(std::string_view server_name) {
  std::string label;
  for (const char c : server_name) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    label += keep ? c : '-';
  }
  while (label.starts_with('-')) label.erase(0, 1);
  while (label.ends_with('-')) label.pop_back();
  return (label.empty() ? std::string("SERVER") : label) + ".invalid";
}

std::string AddrSpec(std::string_view name, std::string_view server_name) {
  return "<" + LocalPart(name) + "@" + Domain(server_name) + ">";
}

// The parts of one address: display name, then <addr-spec>.
std::vector<std::string> AddressParts(std::string_view name, std::string_view server_name) {
  // Kept as separate parts so that Header can fold between the name and the address.
  std::vector<std::string> parts;
  if (!name.empty()) parts = DisplayName(name);
  parts.push_back(AddrSpec(name, server_name));
  return parts;
}

// A 64-bit hash over each field with its length before it, eight bytes a
// step (FNV-1a's constants on words, with a final mix). Two entries with the
// same hash still get different ids: the ordinal tells them apart.
class ContentHash {
 public:
  void Add(std::string_view field) {
    // The length goes in first so that field borders count: "ab" then "c" hashes differently from
    // "a" then "bc".
    Word(field.size());
    std::size_t i = 0;
    for (; i + 8 <= field.size(); i += 8) {
      std::uint64_t word = 0;
      // Copied because the field may lie at any alignment. The word has the machine's byte order,
      // so the ids do too.
      std::memcpy(&word, field.data() + i, 8);
      Word(word);
    }
    // The 0 to 7 bytes left over are padded with zeros; the length added first tells them from
    // real zero bytes.
    std::uint64_t tail = 0;
    std::memcpy(&tail, field.data() + i, field.size() - i);
    Word(tail);
  }
  std::uint64_t value() const {
    std::uint64_t h = hash_;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return h;
  }

 private:
  void Word(std::uint64_t w) {
    hash_ ^= w;
    hash_ *= 0x100000001B3ull;
    hash_ ^= hash_ >> 29;
  }
  std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

// Changing the fields or their order here changes the Message-IDs of later exports. The attachment
// is not hashed: entries that differ only in it share a fingerprint and are told apart by their
// ordinal.
std::uint64_t Fingerprint(const ArchivedMessage& message) {
  ContentHash hash;
  hash.Add(message.sender);
  hash.Add(message.comment);
  hash.Add(std::to_string(message.date_stamp));
  hash.Add(message.body);
  for (const std::string& name : message.recipients) hash.Add(name);
  return hash.value();
}

// The From_ line's address: one word.
std::string EnvelopeSender(std::string_view sender) {
  std::string out;
  for (const char c : sender) {
    const auto byte = static_cast<unsigned char>(c);
    out += byte > 0x20 && byte < 0x7F ? c : '_';
  }
  return out.empty() ? std::string("UNKNOWN") : out;
}

// A line that already has '>' before "From " counts too, so a reader can undo the quoting by
// removing exactly one '>' from each such line.
bool NeedsQuoting(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == '>') ++i;
  return line.substr(i).starts_with("From ");
}

}  // namespace

ArchiveSearch::ArchiveSearch(std::string_view needle) : folded_(text::UpperAscii(needle)) {
  const std::size_t m = folded_.size();
  skip_.fill(m);
  // The shift for a byte is its distance from the key's end; the last byte is left out, as its
  // distance of 0 would stop the search from moving. For "ABCA" the shifts are A 3, B 2, C 1, and
  // 4 for other bytes. Both cases are entered because the text is looked up unfolded.
  for (std::size_t i = 0; i + 1 < m; ++i) {
    skip_[static_cast<unsigned char>(folded_[i])] = m - 1 - i;
    skip_[static_cast<unsigned char>(LowerAscii(folded_[i]))] = m - 1 - i;
  }
}

// Each field is searched by itself, so a match never spans two. The recipients are not searched.
bool ArchiveSearch::Matches(const ArchivedMessage& message) const {
  const std::size_t bytes = text::WidestByteVector();
  return In(message.sender, bytes) || In(message.comment, bytes) || In(message.body, bytes);
}

// On the text as it stands: no folded copy of a body is made. Horspool's
// search where no vector scan is built, and for the last places.
bool ArchiveSearch::In(std::string_view haystack, std::size_t vector_bytes) const {
  const std::size_t m = folded_.size();
  // An empty needle matches every entry; it must leave here, as the code below reads the key's
  // last byte.
  if (m == 0) return true;
  if (m > haystack.size()) return false;
  const std::array<unsigned char, 256>& fold = FoldTable();
#if defined(__x86_64__)
  // The requested width is capped by WidestByteVector, so asking for 32 does not by itself lead to
  // the AVX2 scan.
  const std::size_t rest = std::min(vector_bytes, text::WidestByteVector()) >= 32 ? ScanBlocksAvx2(haystack, folded_)
                                                                                  : ScanBlocks(haystack, folded_);
#elif defined(__SSE2__)
  const std::size_t rest = ScanBlocks(haystack, folded_);
#endif
#if defined(__SSE2__)
  if (rest == std::string_view::npos) return true;
  // Places before rest are ruled out. Fewer than one block of places remain, possibly none, which
  // the next test catches.
  haystack.remove_prefix(rest);
  if (m > haystack.size()) return false;
#endif
  const auto* key = reinterpret_cast<const unsigned char*>(folded_.data());
  const auto* text = reinterpret_cast<const unsigned char*>(haystack.data());
  const unsigned char last = key[m - 1];
  // Compares the last byte first, then the others from the front. Looking for "ABCA" in "XXBABCA",
  // the A at index 3 fits but the X at 0 does not; the shift of 3 lands on the match.
  for (std::size_t at = 0; at + m <= haystack.size();) {
    const unsigned char end = text[at + m - 1];
    if (fold[end] == last) {
      std::size_t k = 0;
      while (k + 1 < m && fold[text[at + k]] == key[k]) ++k;
      if (k + 1 == m) return true;
    }
    at += skip_[end];
  }
  return false;
}

// Builds the shift table anew on each call; a search over many entries should keep one
// ArchiveSearch.
bool ArchiveEntryMatches(const ArchivedMessage& message, std::string_view needle) {
  return ArchiveSearch(needle).Matches(message);
}

namespace testing {

bool HoldsWithVectors(std::string_view haystack, std::string_view needle, std::size_t bytes) {
  return ArchiveSearch(needle).In(haystack, bytes);
}

}  // namespace testing

// A stamp that cannot be decoded gives "Thu, 01 Jan 1970 00:00:00 -0000". The zone -0000 says that
// the local offset is not known, and the seconds are written as 00.
std::string MailHeaderDate(std::int32_t date_stamp) {
  const Stamp stamp = Unpack(date_stamp);
  char text[48];
  std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:00 -0000", DayName(stamp),
                static_cast<unsigned>(stamp.date.day()), MonthName(stamp), static_cast<int>(stamp.date.year()),
                stamp.hour, stamp.minute);
  return text;
}

std::string MailAddress(std::string_view name, std::string_view server_name) {
  std::string out;
  for (const std::string& part : AddressParts(name, server_name)) out += (out.empty() ? "" : " ") + part;
  return out;
}

namespace {

// The next id for an entry of this fingerprint: its ordinal among those seen.
std::string NextMessageId(std::map<std::uint64_t, int>& seen, std::uint64_t fingerprint, std::string_view domain) {
  // A new key starts at 0, so the first entry gets 1 and a duplicate 2. The same entries in
  // another order may therefore swap ids among duplicates.
  const int ordinal = ++seen[fingerprint];
  char id[96];
  std::snprintf(id, sizeof id, "<%016llx.%d@%.*s>", static_cast<unsigned long long>(fingerprint), ordinal,
                static_cast<int>(domain.size()), domain.data());
  return id;
}

}  // namespace

// Gives the ids that MboxWriter writes for the same messages in the same order, since both use the
// same fingerprint, count and domain.
std::vector<std::string> ArchiveMessageIds(const std::vector<ArchivedMessage>& messages, std::string_view server_name) {
  std::vector<std::string> ids;
  ids.reserve(messages.size());
  std::map<std::uint64_t, int> seen;
  const std::string domain = Domain(server_name);
  for (const ArchivedMessage& message : messages) ids.push_back(NextMessageId(seen, Fingerprint(message), domain));
  return ids;
}

namespace {

// The attachment's name as a parameter: quoted when plain ASCII, else as
// RFC 2231 percent-encoded UTF-8.
std::string FileNameParameter(std::string_view parameter, std::string_view cp1252) {
  // An empty name, a quote or a backslash also takes the encoded form. "MÜLLER.DOC" becomes
  // M%C3%9CLLER%2EDOC, the dot being encoded because it is not an atom character.
  bool plain = !cp1252.empty();
  for (const char c : cp1252) {
    const auto byte = static_cast<unsigned char>(c);
    plain = plain && byte >= 0x20 && byte <= 0x7E && c != '"' && c != '\\';
  }
  if (plain) return std::string(parameter) + "=\"" + std::string(cp1252) + "\"";
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out = std::string(parameter) + "*=utf-8''";
  for (const char c : text::OutputText(cp1252, text::TextUse::kRawLine)) {
    const auto byte = static_cast<unsigned char>(c);
    // These three are atom characters but have a meaning in the encoded form itself, so they are
    // escaped.
    if (IsAtomCharacter(c) && c != '*' && c != '\'' && c != '%') {
      out += c;
    } else {
      out += '%';
      out += kDigits[byte >> 4];
      out += kDigits[byte & 15];
    }
  }
  return out;
}

void AppendAttachmentPart(std::string& out, const ArchivedAttachment& attachment, const std::string& boundary) {
  out += "\n--" + boundary + "\nContent-Type: application/octet-stream; " + FileNameParameter("name", attachment.name) +
         "\nContent-Disposition: attachment; " + FileNameParameter("filename", attachment.name) +
         "\nContent-Transfer-Encoding: base64\n\n";
  const std::string encoded = Base64(attachment.bytes);
  // 100 bytes encode to 136 characters, written as lines of 76 and 60.
  for (std::size_t at = 0; at < encoded.size(); at += 76) {
    out.append(encoded, at, 76);
    out += '\n';
  }
  out += "\n--" + boundary + "--\n";
}

// The header from the From_ line to the Date.
void AppendHead(std::string& out, const ArchivedMessage& message, std::string_view server_name) {
  const Stamp stamp = Unpack(message.date_stamp);
  char envelope[48];
  // The day is padded with a blank here, as in "Thu Jan  1 00:00:00 1970", unlike the Date
  // header's leading zero.
  std::snprintf(envelope, sizeof envelope, " %s %s %2u %02d:%02d:00 %04d\n", DayName(stamp), MonthName(stamp),
                static_cast<unsigned>(stamp.date.day()), stamp.hour, stamp.minute, static_cast<int>(stamp.date.year()));
  out += "From " + EnvelopeSender(message.sender) + envelope;
  out += Header("From", AddressParts(message.sender, server_name));
  std::vector<std::string> to;
  for (std::size_t i = 0; i < message.recipients.size(); ++i) {
    std::vector<std::string> parts = AddressParts(message.recipients[i], server_name);
    // The comma joins the address before Header measures it, so it counts towards the line's width
    // and is never folded away from it.
    if (i + 1 < message.recipients.size()) parts.back() += ',';
    to.insert(to.end(), parts.begin(), parts.end());
  }
  // Without recipients an empty group stands in, so the header still has a To line.
  out += to.empty() ? std::string("To: undisclosed-recipients:;\n") : Header("To", to);
  out += Header("Subject", TextParts(message.comment));
  out += "Date: " + MailHeaderDate(message.date_stamp) + "\n";
}

// What follows the Message-ID: the rest of the header, the text and the
// attachment.
void AppendRest(std::string& out, const ArchivedMessage& message) {
  out += "MIME-Version: 1.0\n";
  std::string boundary;
  if (message.attachment) {
    // Never a line of the text: the text is tried until it holds none.
    for (int n = 0; boundary.empty() || message.body.find(boundary) != std::string::npos; ++n) {
      // Only the body needs the test: the base64 of the attachment cannot contain an underscore.
      boundary = "=_kestrel_part_" + std::to_string(n);
    }
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\n\n--" + boundary + "\n";
  }
  out += "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n";

  // Line by line in code page 1252 (its line ends and "From " are ASCII),
  // each converted straight into out.
  const std::string_view body = message.body;
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = body.substr(start, end - start);
    // Line ends become a bare "\n": "a\r\nb" is written as two lines, the last one ended although
    // the body did not end it.
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Tested after the split and before the conversion, so the mark stands at the very start of
    // the written line.
    if (NeedsQuoting(line)) out += '>';
    text::AppendOutputText(out, line, text::TextUse::kRawLine);
    out += '\n';
    start = end + 1;
  }
  if (message.attachment) AppendAttachmentPart(out, *message.attachment, boundary);
  // The empty line that separates this entry from the next From_ line.
  out += '\n';
}

void AppendMessageId(std::string& out, std::string_view message_id) {
  out += "Message-ID: ";
  out += message_id;
  out += '\n';
}

void AppendMessage(std::string& out, const ArchivedMessage& message, std::string_view server_name,
                   std::string_view message_id) {
  AppendHead(out, message, server_name);
  AppendMessageId(out, message_id);
  AppendRest(out, message);
}

}  // namespace

std::string MboxrdMessage(const ArchivedMessage& message, std::string_view server_name, std::string_view message_id) {
  std::string out;
  AppendMessage(out, message, server_name, message_id);
  return out;
}

// Does all the work that does not depend on other entries. The Message-ID is missing from the
// result; HeadOf adds it later.
PreparedMessage PrepareMessage(const ArchivedMessage& message, std::string_view server_name) {
  PreparedMessage prepared;
  prepared.fingerprint = Fingerprint(message);
  AppendHead(prepared.head, message, server_name);
  // An estimate only: a sixteenth for characters that grow in UTF-8 and 256 for headers. An
  // attachment makes the string grow beyond it.
  prepared.rest.reserve(message.body.size() + message.body.size() / 16 + 256);
  AppendRest(prepared.rest, message);
  return prepared;
}

MboxWriter::MboxWriter(std::string_view server_name) : server_name_(server_name), domain_(Domain(server_name)) {}

void MboxWriter::Add(const ArchivedMessage& message) {
  AppendMessage(text_, message, server_name_, NextMessageId(seen_, Fingerprint(message), domain_));
  ++count_;
}

// Call it once per entry, in archive order, and write message.rest directly after the result. Each
// call uses up an ordinal and raises the count, so a repeated call would give the same entry
// another id.
std::string MboxWriter::HeadOf(const PreparedMessage& message) {
  std::string head = message.head;
  AppendMessageId(head, NextMessageId(seen_, message.fingerprint, domain_));
  ++count_;
  return head;
}

std::string MboxrdArchive(const std::vector<ArchivedMessage>& messages, std::string_view server_name) {
  MboxWriter writer(server_name);
  std::size_t size = 0;
  // Allows 512 bytes an entry for head and rest headers, so that the text is seldom reallocated
  // while it grows.
  for (const ArchivedMessage& message : messages) size += message.body.size() + message.body.size() / 16 + 512;
  writer.Reserve(size);
  for (const ArchivedMessage& message : messages) writer.Add(message);
  return writer.text();
}

}  // namespace mail
