/*
 * Reads and writes sidecar XML through TinyXML, with checks on both sides of the parser. Loading
 * reads the whole file under a size limit, normalises its newlines, scans its shape and only then
 * parses it. Saving prints the tree to memory, puts that text through the same scan and parse, and
 * lets the caller inspect the result. Only then does it write a temporary file and rename it over
 * the target. The scanner builds no tree; it walks the bytes once to check them and once more to
 * count depth, nodes and attributes.
 */
#include "api/DmdDocument.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tinyxml.h>
#include <vector>

namespace DUROVAV {

namespace {

// ---------------------------------------------------------------------------------------------
// Shape check. It follows the XML library's reading of a document closely enough that the depth it
// counts is never below the depth the library reaches; anything it is unsure of is refused.

bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Bytes from 127 up count as letters, so the bytes of a multi-byte UTF-8 character can be part of
// a name.
bool IsNameStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 127; }

bool IsNameChar(unsigned char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}

bool IsHexDigit(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The byte-order marks that the library skips as white space in UTF-8 documents.
bool IsByteOrderMark(const unsigned char* p) {
    // The tests run left to right and stop at the first mismatch, so a NUL after the first byte
    // ends them before anything beyond it is read.
    return p[0] == 0xEF && ((p[1] == 0xBB && p[2] == 0xBF) || (p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)));
}

// Cannot run past the end of the text, because its NUL differs from every prefix character.
bool StartsWith(const unsigned char* p, const char* prefix) {
    for (; *prefix; ++p, ++prefix) {
        if (*p != static_cast<unsigned char>(*prefix)) return false;
    }
    return true;
}

// Only the text is folded to lower case, so the prefix must be given in lower case.
bool StartsWithNoCase(const unsigned char* p, const char* prefix) {
    for (; *prefix; ++p, ++prefix) {
        unsigned char c = *p;
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        if (c != static_cast<unsigned char>(*prefix)) return false;
    }
    return true;
}

// Walks the text with a single pointer and keeps the open elements as a number instead of a stack,
// so its own stack use does not grow with the nesting. An instance is good for one run, since the
// pointer and the node count are not reset.
class ShapeScanner {
public:
    ShapeScanner(const char* text, const XmlShapeLimits& limits)
        : p_(reinterpret_cast<const unsigned char*>(text)), limits_(limits) {}

    // Each turn of the loop handles an optional text and then one piece of markup. True means the
    // limits held, not that the document is well formed; judging that is left to the parser.
    bool Run() {
        if (!Utf8SequencesComplete()) return false;
        size_t depth = 0;
        for (;;) {
            if (depth == 0) {
                while (IsSpace(*p_) || IsByteOrderMark(p_)) p_ += IsSpace(*p_) ? 1 : 3;
                if (*p_ != '<') return true;  // the document ends here
            } else {
                if (*p_ != '<') {
                    // Inside an element any run before the next tag is a node, even white space.
                    // An element with one attribute and a text costs four: its tag, the attribute,
                    // the text and the closing tag.
                    if (!CountNode()) return false;
                    const Step text = SkipText('<');
                    if (text != Step::Ok) return text == Step::End;
                    // The text ran to the end with elements still open. Nothing more can nest, so
                    // the shape is accepted.
                    if (*p_ == 0) return true;
                }
            }
            if (!CountNode()) return false;
            // At depth 0 a closing tag has nothing to close and falls to the last branch below, so
            // the depth cannot drop under zero.
            if (depth > 0 && p_[1] == '/') {
                if (!CloseTag()) return false;
                --depth;
                continue;
            }
            Step step;
            // The order of these tests matters: comments and CDATA sections also begin like the
            // general declaration form, which would end them at their first closing bracket.
            if (StartsWithNoCase(p_, "<?xml")) {
                step = Declaration();
            } else if (StartsWith(p_, "<!--")) {
                step = SkipPast(4, "-->");
            } else if (StartsWith(p_, "<![CDATA[")) {
                step = SkipPast(9, "]]>");
            } else if (StartsWith(p_, "<!")) {
                step = SkipPast(2, ">");
            } else if (IsNameStart(p_[1])) {
                // With a limit of 64, an element opened at depth 63 passes and one at depth 64 is
                // refused. This applies to self-closing elements as well.
                if (depth + 1 > limits_.maxDepth) return false;
                bool empty = false;
                step = ElementTag(empty);
                if (step == Step::Ok && !empty) ++depth;
            } else {
                step = SkipPast(1, ">");
            }
            // Reaching the end inside markup counts as within the limits; only a refusal gives
            // false.
            if (step != Step::Ok) return step == Step::End;
        }
    }

private:
    // End means the text ran out inside the construct, Refused that the scanner will not vouch for
    // it.
    enum class Step { Ok, End, Refused };

    // Every lead byte that the library reads as a multi-byte character is followed by its
    // continuation bytes, so no character swallows markup.
    bool Utf8SequencesComplete() const {
        for (const unsigned char* q = p_; *q; ++q) {
            int extra = 0;
            if (*q >= 0xC2 && *q <= 0xDF) {
                extra = 1;
            } else if (*q >= 0xE0 && *q <= 0xEF) {
                extra = 2;
            } else if (*q >= 0xF0 && *q <= 0xF4) {
                extra = 3;
            }
            for (int i = 1; i <= extra; ++i) {
                // The NUL is below 0x80, so a sequence cut off by the end of the text is refused
                // before anything past it is read.
                if (q[i] < 0x80 || q[i] > 0xBF) return false;
            }
            // Steps over the continuation bytes; the loop's own increment then passes the lead
            // byte.
            q += extra;
        }
        return true;
    }

    // Counts first and compares after, so exactly maxNodes nodes pass and the next one fails.
    bool CountNode() { return ++nodes_ <= limits_.maxNodes; }

    // White space inside markup; a byte-order mark there is refused.
    bool SkipMarkupSpace() {
        while (IsSpace(*p_)) ++p_;
        return !IsByteOrderMark(p_);
    }

    // The search starts after the opening characters, so these cannot double as part of the end
    // mark. Callers have already matched that many characters, which keeps the start inside the
    // text.
    Step SkipPast(size_t skip, const char* end) {
        const char* found = std::strstr(reinterpret_cast<const char*>(p_ + skip), end);
        if (!found) return Step::End;
        p_ = reinterpret_cast<const unsigned char*>(found) + std::strlen(end);
        return Step::Ok;
    }

    // Character data up to the stop character. Numeric entities must be plain: the library would
    // otherwise read some of them across markup.
    Step SkipText(unsigned char stop) {
        while (*p_ && *p_ != stop) {
            if (p_[0] == '&' && p_[1] == '#' && p_[2]) {
                const unsigned char* q = p_ + 2;
                if (*q == 'x') {
                    ++q;
                    if (*q == 0) return Step::Refused;
                    while (IsHexDigit(*q)) ++q;
                } else {
                    while (*q >= '0' && *q <= '9') ++q;
                }
                // A decimal reference such as &#65; passes, but the same digits followed by a
                // space or a tag are refused.
                if (*q != ';') return Step::Refused;
                p_ = q + 1;
            } else {
                ++p_;
            }
        }
        // Also reached at the end of the text, so callers test for the NUL themselves.
        return Step::Ok;
    }

    bool ReadName() {
        if (!IsNameStart(*p_)) return false;
        while (IsNameChar(*p_)) ++p_;
        return true;
    }

    // name = "value" or name = 'value'.
    Step Attribute() {
        if (!CountNode()) return Step::Refused;
        // The tests run in this order because each one moves the pointer up to where the next
        // begins.
        if (!SkipMarkupSpace() || !ReadName() || !SkipMarkupSpace() || *p_ != '=') return Step::Refused;
        ++p_;
        if (!SkipMarkupSpace()) return Step::Refused;
        const unsigned char quote = *p_;
        if (quote != '"' && quote != '\'') return Step::Refused;
        ++p_;
        const Step text = SkipText(quote);
        if (text != Step::Ok) return text;
        if (*p_ == 0) return Step::End;
        ++p_;
        return Step::Ok;
    }

    Step Declaration() {
        // Skips the five characters that the caller matched.
        p_ += 5;
        for (;;) {
            if (*p_ == 0) return Step::End;
            if (*p_ == '>') {
                ++p_;
                return Step::Ok;
            }
            if (!SkipMarkupSpace()) return Step::Refused;
            // Only these three words are read as attributes. Anything else is passed over up to
            // the next space or closing bracket, without being counted.
            if (StartsWithNoCase(p_, "version") || StartsWithNoCase(p_, "encoding") ||
                StartsWithNoCase(p_, "standalone")) {
                const Step attribute = Attribute();
                if (attribute != Step::Ok) return attribute;
            } else {
                while (*p_ && *p_ != '>' && !IsSpace(*p_)) ++p_;
            }
        }
    }

    Step ElementTag(bool& empty) {
        ++p_;
        // The result can be ignored, since the caller has already seen a valid first character.
        ReadName();
        size_t attributes = 0;
        for (;;) {
            if (!SkipMarkupSpace()) return Step::Refused;
            if (*p_ == 0) return Step::End;
            if (*p_ == '/') {
                if (p_[1] != '>') return Step::Refused;
                p_ += 2;
                empty = true;
                return Step::Ok;
            }
            if (*p_ == '>') {
                ++p_;
                return Step::Ok;
            }
            // Limits a single element, in addition to the node count that each attribute also adds
            // to.
            if (++attributes > limits_.maxAttributesPerElement) return Step::Refused;
            const Step attribute = Attribute();
            if (attribute != Step::Ok) return attribute;
        }
    }

    bool CloseTag() {
        // Skips the name without comparing it with the opening tag, as only the depth matters
        // here.
        p_ += 2;
        while (IsNameChar(*p_)) ++p_;
        if (!SkipMarkupSpace() || *p_ != '>') return false;
        ++p_;
        return true;
    }

    const unsigned char* p_;
    // Held by reference, so the limits must outlive the scanner.
    const XmlShapeLimits& limits_;
    size_t nodes_ = 0;
};

// ---------------------------------------------------------------------------------------------
// File access.

class FileDescriptor {
public:
    // Takes ownership of the descriptor; a negative one is accepted and never closed.
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int Get() const { return fd_; }
    // Hands the descriptor back so that the caller can close it and see the result, without a
    // second close in the destructor.
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

enum class ReadResult { Read, Missing, Unusable };

ReadResult ReadWholeFile(const char* path, std::string& bytes) {
    // O_NONBLOCK keeps the open from waiting on a pipe that has no writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. The file type is checked afterwards on the open
    // descriptor, so it describes the very file that is read.
    FileDescriptor fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.Get() < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Unusable;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return ReadResult::Unusable;
    if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > kMaxDmdFileSize) return ReadResult::Unusable;

    // Read at most one byte past the limit, in case the file grows meanwhile.
    std::vector<char> buffer(static_cast<size_t>(st.st_size) + 1);
    size_t total = 0;
    for (;;) {
        if (total == buffer.size()) {
            // A 10-byte file gets an 11-byte buffer. If the file grows and fills it, the buffer
            // doubles to 22, and so on up to one byte over the limit; filling that means the file
            // is too large.
            if (buffer.size() > kMaxDmdFileSize) return ReadResult::Unusable;
            buffer.resize(std::min(buffer.size() * 2, kMaxDmdFileSize + 1));
        }
        const ssize_t n = ::read(fd.Get(), buffer.data() + total, buffer.size() - total);
        if (n < 0) {
            // A read interrupted by a signal has transferred nothing and is repeated.
            if (errno == EINTR) continue;
            return ReadResult::Unusable;
        }
        if (n == 0) break;
        total += static_cast<size_t>(n);
    }
    if (total > kMaxDmdFileSize) return ReadResult::Unusable;
    bytes.assign(buffer.data(), total);
    return ReadResult::Read;
}

// True for an empty string too, so a zero-length file loads as Empty.
bool OnlySpace(const std::string& bytes) {
    for (char c : bytes) {
        if (!IsSpace(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// Carriage returns, alone or before a line feed, become line feeds, as the XML library's own file
// loader does; the text ends at its first NUL.
std::string NormaliseNewlines(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == 0) break;
        if (c == '\r') {
            text += '\n';
            // Skips the line feed of a pair, so that CR LF gives one line feed and not two.
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
            text += c;
        }
    }
    return text;
}

// The document as the XML library's printer writes it to a file.
std::string PrintDocument(const TiXmlDocument& document) {
    char* data = nullptr;
    size_t size = 0;
    FILE* memory = ::open_memstream(&data, &size);
    if (!memory) return {};
    const bool printed = document.SaveFile(memory);
    // The stream's data and size are only final once it has been flushed or closed, so the close
    // comes before the copy.
    const bool closed = std::fclose(memory) == 0;
    std::string text;
    if (printed && closed && data) text.assign(data, size);
    // The buffer belongs to the caller of open_memstream and is freed whether or not the printing
    // worked.
    std::free(data);
    return text;
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take only part of the data, so the loop goes on from where it stopped.
        done += static_cast<size_t>(n);
    }
    return true;
}

// A bare file name gives the current directory, "/x.DMD" gives "/", and "/clips/x.DMD" gives
// "/clips".
std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

bool XmlShapeWithin(const char* text, const XmlShapeLimits& limits) { return ShapeScanner(text, limits).Run(); }

DmdLoad LoadDmdDocument(const char* path, TiXmlDocument& document) {
    if (!path || !*path) return DmdLoad::Unusable;
    std::string bytes;
    switch (ReadWholeFile(path, bytes)) {
    case ReadResult::Missing: return DmdLoad::Missing;
    case ReadResult::Unusable: return DmdLoad::Unusable;
    case ReadResult::Read: break;
    }
    if (OnlySpace(bytes)) return DmdLoad::Empty;
    const std::string text = NormaliseNewlines(bytes);
    // Must come before the parse: TinyXML descends one call deeper for each nested element, so the
    // depth has to be bounded first.
    if (!XmlShapeWithin(text.c_str(), XmlShapeLimits{})) return DmdLoad::Unusable;

    document.SetTabSize(0);  // no row and column bookkeeping
    // The parser ends the document quietly at anything but markup between top-level nodes (text, or the
    // rest of a document-type declaration with an internal subset); what follows is not in the tree.
    const char* rest = document.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    if (document.Error()) {
        // Drops the nodes built before the error, so that an unusable file leaves no content
        // behind.
        document.Clear();
        return DmdLoad::Unusable;
    }
    // Text remaining after the parser's stopping point means that part of the file is not in the
    // tree.
    return rest && *rest ? DmdLoad::Partial : DmdLoad::Loaded;
}

bool SaveDmdDocument(const TiXmlDocument& document, const char* path,
                     const std::function<bool(const TiXmlDocument&)>& readsBack) {
    if (!path || !*path) return false;

    // The printer writes some texts unescaped (declaration values, passed-through references), so the
    // printed file is read back before it may replace anything.
    const std::string printed = PrintDocument(document);
    // An empty string is also how a failed print shows up.
    if (printed.empty() || printed.size() > kMaxDmdFileSize) return false;
    {
        const std::string text = NormaliseNewlines(printed);
        if (!XmlShapeWithin(text.c_str(), XmlShapeLimits{})) return false;
        TiXmlDocument reread;
        reread.SetTabSize(0);
        reread.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
        // The caller's check sees the tree parsed from the printed text, not the one in memory, so
        // it tests what a later load would find.
        if (reread.Error() || !readsBack(reread)) return false;
    }

    const std::string target(path);
    // Placed in the target's own folder because a rename can only replace a file within one file
    // system. mkostemp fills in the six X characters in place.
    std::string temporary = target + ".XXXXXX";
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.Get() < 0) return false;
    bool written = true;
    struct stat st {};
    // The temporary file starts out readable and writable by its owner only. If the target is
    // already a regular file, its permission bits are carried over before any data is written.
    if (::stat(path, &st) == 0 && S_ISREG(st.st_mode)) written = ::fchmod(fd.Get(), st.st_mode & 07777) == 0;
    // The data is synced before the rename, so that the target's name does not come to point at
    // contents not yet on disk.
    written = written && WriteAll(fd.Get(), printed) && ::fsync(fd.Get()) == 0;
    // The close stands first in the expression so that it also happens after a failed write.
    written = (::close(fd.Release()) == 0) && written;
    if (!written || ::rename(temporary.c_str(), path) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    // Make the new name durable as well.
    FileDescriptor folder(::open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The file has already been replaced by now, so a failed sync of the folder does not turn the
    // result into a failure.
    if (folder.Get() >= 0) ::fsync(folder.Get());
    return true;
}

}  // namespace DUROVAV
