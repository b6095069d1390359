/*
 * Turns a text script into a modal dialog and runs it until it closes. ParsePlomeScript hands the
 * text to ParseScript, where Lexer makes tokens and Parser turns them into a Description tree;
 * layout::Build then makes the nodes and fills the id map. Only after a successful build are view_
 * and ids_ set, and Initialize, the close callback setup and RunModal follow in that order. Script
 * errors read "line:column: text", end up in error_ and are logged.
 */
#include "moxplome/UI_Plome.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <vector>

#include "moxui/ui/NodeManager.h"

namespace moxplome {

namespace {

using moxui::ui::layout::Attribute;
using moxui::ui::layout::Description;
using moxui::ui::layout::Value;
using moxui::ui::layout::ValueType;

// Counted in bytes. The test in ParseScript is a strict "greater than", so a script of exactly
// 1048576 bytes still passes.
constexpr std::size_t kMaxScript = 1 << 20;

// The position is that of the token's first character, counted from 1, with columns in bytes. For
// a string, text holds the decoded content without its quotes.
struct Token {
    enum Kind { kName, kString, kNumber, kPunct, kEnd };
    Kind kind = kEnd;
    std::string text;
    int line = 1;
    int column = 1;
};

// Reads the text once from front to back. It keeps only a reference, so the text must outlive the
// lexer.
class Lexer {
public:
    explicit Lexer(const std::string& text) : text_(text) {}

    // On success the list always ends with a kEnd token, which Parser needs as a stop. On failure
    // the tokens read so far stay in the list.
    bool Run(std::vector<Token>& tokens, std::string& error) {
        for (;;) {
            SkipBlanks();
            Token t;
            t.line = line_;
            t.column = column_;
            if (pos_ >= text_.size()) {
                // The end token carries the position just past the text, so a parser error such as
                // a missing brace points there.
                tokens.push_back(t);
                return true;
            }
            const char c = text_[pos_];
            // The cast is needed because isalpha is undefined for negative values, which a plain
            // char can have for bytes above 127.
            if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
                t.kind = Token::kName;
                while (pos_ < text_.size() &&
                       (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) {
                    t.text += Take();
                }
            } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+') {
                // The sign belongs to the number, so "-5" is one token. A number ends at the first
                // character that cannot continue it: "12px" gives the number "12" and then the
                // name "px".
                t.kind = Token::kNumber;
                if (!Number(t.text)) return Fail(t, "malformed number", error);
            } else if (c == '"') {
                t.kind = Token::kString;
                Take();
                for (;;) {
                    // A string may not span lines; a line break has to be written as \n. The error
                    // points to the opening quote, since t took its position before the quote was
                    // read.
                    if (pos_ >= text_.size() || text_[pos_] == '\n') return Fail(t, "unterminated string", error);
                    const char s = Take();
                    if (s == '"') break;
                    if (s != '\\') {
                        t.text += s;
                        continue;
                    }
                    const char e = pos_ < text_.size() ? Take() : '\0';
                    if (e == '"' || e == '\\') {
                        t.text += e;
                    } else if (e == 'n') {
                        t.text += '\n';
                    } else {
                        Token at{Token::kEnd, {}, line_, column_ - 2};
                        return Fail(at, "unknown escape", error);
                    }
                }
            } else if (std::string("={}()[],").find(c) != std::string::npos) {
                // Punctuation is one character per token, which is why IsPunct may compare text[0]
                // alone.
                t.kind = Token::kPunct;
                t.text = Take();
            } else {
                return Fail(t, "unexpected character", error);
            }
            tokens.push_back(std::move(t));
        }
    }

private:
    // Every advance of pos_ goes through here, which keeps line and column in step with it. The
    // caller must first check that a character is left.
    char Take() {
        const char c = text_[pos_++];
        if (c == '\n') {
            ++line_;
            column_ = 1;
        } else {
            ++column_;
        }
        return c;
    }

    void SkipBlanks() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                // A comment's line break is left for this branch, so that Take counts the line.
                Take();
            } else if (c == '#') {
                while (pos_ < text_.size() && text_[pos_] != '\n') Take();
            } else {
                break;
            }
        }
    }

    bool Digits(std::string& out) {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) out += Take();
        return pos_ > start;
    }

    // Needs a digit or sign at pos_, as Run has checked. Digits must follow a sign, a point and an
    // exponent mark, so "-", "1." and "1e" fail while "1.5e-3" passes. The text is kept as written
    // and converted later by ReadNumber.
    bool Number(std::string& out) {
        if (text_[pos_] == '-' || text_[pos_] == '+') out += Take();
        if (!Digits(out)) return false;
        if (pos_ < text_.size() && text_[pos_] == '.') {
            out += Take();
            if (!Digits(out)) return false;
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            out += Take();
            if (pos_ < text_.size() && (text_[pos_] == '-' || text_[pos_] == '+')) out += Take();
            if (!Digits(out)) return false;
        }
        return true;
    }

    // Always returns false, so a caller can report and leave in one statement.
    static bool Fail(const Token& at, const std::string& text, std::string& error) {
        error = std::to_string(at.line) + ":" + std::to_string(at.column) + ": " + text;
        return false;
    }

    const std::string& text_;
    std::size_t pos_ = 0;
    int line_ = 1;
    int column_ = 1;
};

// Recursive descent over the token list, one token ahead except for attributes, which need two.
// Each reader either moves past what it read and returns true, or sets error_ and returns false,
// and the callers pass that false straight up.
class Parser {
public:
    // The list must not be empty and must end in kEnd: Peek computes size() - 1, which would wrap
    // around for an empty list.
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    bool Script(Description& root, std::string& error) {
        if (!Node(root, 1)) {
            error = error_;
            return false;
        }
        // A script holds exactly one top node, so "dialog {} dialog {}" fails at the second name.
        // root is already filled by then and is not reset.
        if (Peek().kind != Token::kEnd) {
            Fail(Peek(), "more after the top node");
            error = error_;
            return false;
        }
        return true;
    }

private:
    // Looking past the end yields the last token, kEnd, so the two-token lookahead in Node needs
    // no bounds check.
    const Token& Peek(std::size_t ahead = 0) const { return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)]; }
    const Token& Next() {
        const Token& t = Peek();
        // Stops at the last token, so kEnd can be read again and again.
        if (pos_ + 1 < tokens_.size()) ++pos_;
        return t;
    }
    // The kind matters because a quoted "{" has the same text as the brace.
    bool IsPunct(const Token& t, char c) const { return t.kind == Token::kPunct && t.text[0] == c; }

    bool Fail(const Token& at, const std::string& text) {
        error_ = std::to_string(at.line) + ":" + std::to_string(at.column) + ": " + text;
        return false;
    }

    bool Expect(char c) {
        if (!IsPunct(Peek(), c)) return Fail(Peek(), std::string("expected \"") + c + "\"");
        Next();
        return true;
    }

    // Reads a kind, its attributes and an optional block of children. The top node has depth 1,
    // and the limit bounds the recursion and with it the stack.
    bool Node(Description& d, int depth) {
        const Token& kind = Peek();
        if (kind.kind != Token::kName) return Fail(kind, "expected a node kind");
        if (depth > moxui::ui::layout::kMaxDepth) return Fail(kind, "nodes nested deeper than 64");
        d.kind = kind.text;
        d.line = kind.line;
        d.column = kind.column;
        Next();
        // The "=" tells an attribute from the next sibling: in "button checkbox id = ..." the name
        // checkbox is not followed by "=", so it ends the button's attributes and starts a node.
        while (Peek().kind == Token::kName && IsPunct(Peek(1), '=')) {
            Attribute a;
            a.name = Peek().text;
            a.line = Peek().line;
            a.column = Peek().column;
            Next();
            Next();
            if (!ReadValue(a.value)) return false;
            // A name given twice yields two entries in script order; they are neither merged nor
            // refused here.
            d.attributes.push_back(std::move(a));
        }
        if (!IsPunct(Peek(), '{')) return true;
        Next();
        while (!IsPunct(Peek(), '}')) {
            // Node would fail at the end of input too, but with "expected a node kind"; this check
            // names the missing brace instead.
            if (Peek().kind == Token::kEnd) return Fail(Peek(), "expected \"}\"");
            Description child;
            if (!Node(child, depth + 1)) return false;
            d.children.push_back(std::move(child));
        }
        Next();
        return true;
    }

    bool ReadNumber(double& out) {
        const Token& t = Peek();
        if (t.kind != Token::kNumber || !moxui::ParseDecimal(t.text, out)) return Fail(t, "expected a number");
        Next();
        return true;
    }

    // The first token decides the type. A bare name counts only if it is true or false, so "hidden
    // = yes" ends in "expected a value".
    bool ReadValue(Value& v) {
        const Token& t = Peek();
        if (t.kind == Token::kString) {
            v.type = ValueType::kString;
            v.text = t.text;
            Next();
            return true;
        }
        if (t.kind == Token::kNumber) {
            v.type = ValueType::kNumber;
            return ReadNumber(v.number);
        }
        if (t.kind == Token::kName && (t.text == "true" || t.text == "false")) {
            v.type = ValueType::kBool;
            v.flag = t.text == "true";
            Next();
            return true;
        }
        if (IsPunct(t, '(')) {
            Next();
            double n[4];
            // Exactly four numbers: "(1, 2, 3)" fails at the ")" with a comma expected.
            for (int i = 0; i < 4; ++i) {
                if (i > 0 && !Expect(',')) return false;
                if (!ReadNumber(n[i])) return false;
            }
            if (!Expect(')')) return false;
            v.type = ValueType::kRect;
            v.rect = {static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2]),
                      static_cast<float>(n[3])};
            return true;
        }
        if (IsPunct(t, '[')) {
            Next();
            v.type = ValueType::kList;
            // At least one string is required and no comma may trail, so both [] and ["a",] fail
            // with "expected a string".
            for (;;) {
                if (Peek().kind != Token::kString) return Fail(Peek(), "expected a string");
                v.list.push_back(Next().text);
                if (IsPunct(Peek(), ']')) break;
                if (!Expect(',')) return false;
            }
            Next();
            return true;
        }
        return Fail(t, "expected a value");
    }

    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
    std::string error_;
};

// The first line that is not well-formed UTF-8, or 0.
int FirstMalformedLine(const std::string& text) {
    int line = 1;
    std::size_t start = 0;
    for (;;) {
        // find returns npos, the largest value, when no line break is left, so min picks the end
        // of the text. Cutting at line breaks cannot split a character, because that byte never
        // occurs inside a multi-byte UTF-8 sequence.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        moxui::HostU16String units;
        if (!moxcore::utility::TryUTF8to16(std::string_view(text).substr(start, end - start), units)) return line;
        if (end == text.size()) return 0;
        start = end + 1;
        ++line;
    }
}

}  // namespace

bool ParseScript(const std::string& text, Description& root, std::string& error) {
    if (text.size() > kMaxScript) {
        error = "1:1: script over 1 MiB";
        return false;
    }
    // Checked before lexing because the lexer copies the bytes of strings without looking at their
    // encoding. Comments are covered too.
    if (const int line = FirstMalformedLine(text); line != 0) {
        error = std::to_string(line) + ":1: malformed UTF-8";
        return false;
    }
    std::vector<Token> tokens;
    Lexer lexer(text);
    if (!lexer.Run(tokens, error)) return false;
    return Parser(std::move(tokens)).Script(root, error);
}

UI_Plome::UI_Plome(const HostU16String& dialogID, const moxui::kalam::SupplierInterface* supplier,
                   moxui::ui::UI_Node* parent)
    : dialogID_(dialogID), supplier_(supplier), parent_(parent) {}

UI_Plome::~UI_Plome() noexcept(false) {
    // ids_ holds plain pointers into the tree that view_ keeps alive, so it is emptied first.
    ids_.clear();
    view_.reset();
}

void UI_Plome::Destruction() {
    ids_.clear();
    view_.reset();
}

std::unique_ptr<std::istream> UI_Plome::GetLayoutStream(const HostU16String&) { return nullptr; }

// The returned pointer is not owning. Ids are known from just before Initialize until the dialog
// has closed; outside that time each lookup gives null.
moxui::ui::UI_Node* UI_Plome::GetUINodePtr(const HostU8String& id, bool quiet) const {
    const auto it = ids_.find(id);
    if (it != ids_.end()) return it->second;
    if (!quiet) moxui::ui::UI_NodeManager::Get(false)->Log("plome: no node \"" + moxui::ToStd(id) + "\"");
    return nullptr;
}

moxui::ui::UI_Node* UI_Plome::GetUINodePtr(const std::string& id, bool quiet) const {
    return GetUINodePtr(moxui::MakeU8(id), quiet);
}

// Blocks until the dialog closes and then returns true whatever the response was; false means that
// parsing or building failed.
bool UI_Plome::ParsePlomeScript(std::stringstream& script, bool) {
    error_.clear();
    // Drops the nodes of an earlier run, so a failed script leaves none of them to be found.
    Destruction();
    const std::string text{std::istreambuf_iterator<char>(script), std::istreambuf_iterator<char>()};
    Description root;
    moxui::ui::NodeIDMap ids;
    moxui::ui::layout::Options options;
    options.script = true;
    options.makeDialog = [] { return boost::intrusive_ptr<moxui::ui::UI_Container>(new UI_PlomeDialog()); };
    boost::intrusive_ptr<moxui::ui::UI_Node> node;
    // Build runs only after a successful parse. Either failure leaves node null, with its message
    // in error_.
    if (ParseScript(text, root, error_)) node = moxui::ui::layout::Build(root, ids, options, error_);
    if (!node) {
        moxui::ui::UI_NodeManager::Get(false)->Log("plome: " + error_);
        return false;
    }
    // The cast is unchecked and relies on the top node coming from options.makeDialog.
    view_ = static_cast<UI_PlomeDialog*>(node.get());
    ids_ = std::move(ids);
    // A reference of its own keeps the dialog alive to the end of this function, even if code run
    // from a handler resets view_.
    const boost::intrusive_ptr<UI_PlomeDialog> dialog = view_;
    // Comes after view_ and ids_ are set, so an override can look up nodes and attach handlers
    // before the dialog runs.
    Initialize();
    SetupPostCloseCallback();
    auto response = static_cast<moxui::ui::UI_DialogViewContainer::Response>(
        moxui::ui::UI_NodeManager::Get(false)->RunModal(*dialog));
    // Both the pointer and the function in it may be empty. The call comes before Destruction, so
    // the function can still look up nodes.
    if (const auto function = dialog->GetOnHandlePostClosedFnx(); function && *function) (*function)(response);
    Destruction();
    return true;
}

}  // namespace moxplome
