/*
 * Parses a WHERE condition and an ORDER BY list into a flat vector of nodes and a list of sort
 * keys, then tests and compares rows with them. ParseStationClause drives a recursive-descent
 * parser, and the finished clause serves Keeps and Before. Conditions follow SQL's three-valued
 * logic, with a NaN RealValue in the part of null. Syntax errors travel as ClauseError inside and
 * come out as a text in the result.
 */
#include "station/StationClause.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "datasource/OleDateTime.h"

namespace verlanto {

namespace {

// Unknown is the outcome of a test on a null operand, kept apart from False so that NOT cannot
// turn it into True.
enum class Tri { False, True, Unknown };

// Unknown stays Unknown: NOT RealValue > 5 does not keep a row whose RealValue is null.
Tri Not(Tri a) { return a == Tri::Unknown ? a : (a == Tri::True ? Tri::False : Tri::True); }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

// The underscore counts as a letter, so NOT_NULL is one word and does not begin with the keyword
// NOT.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

enum class TokenKind { End, Word, Number, Time, Symbol };

// The text is a view into the clause being parsed, which must outlive the token. The position
// counts from 0, and messages add 1. For a quoted time, number holds the OLE date.
struct Token {
    TokenKind kind = TokenKind::End;
    std::string_view text;
    std::size_t position = 0;
    double number = 0;
};

// A short view of the text where a token stands, for messages.
std::string Near(const Token& token) {
    if (token.kind == TokenKind::End) return "the end of the clause";
    std::string shown(token.text.substr(0, 24));
    if (token.text.size() > 24) shown += "...";
    // A quoted literal may hold tabs; a message shows none, as the request's own quote does.
    for (char& c : shown) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would
        // pass for control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return "\"" + shown + "\" (position " + std::to_string(token.position + 1) + ")";
}

enum class Operand { Column, Number, Time };
enum class Compare { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };

}  // namespace

// One step of a condition. Children are named by index, not by pointer, so the links hold when the
// vector of nodes grows or moves. Only the fields that the node's kind calls for carry meaning.
struct StationClause::Node {
    enum class Kind { And, Or, Not, Compare, Between, IsNull } kind = Kind::And;
    int a = -1, b = -1;  // And, Or: both sides; Not: a
    Compare compare = Compare::Equal;
    bool negated = false;  // NOT BETWEEN, IS NOT NULL
    // The operands of Compare (0, 1) and Between (0 the tested one, 1 and 2 the bounds);
    // IsNull tests column 0.
    struct Term {
        Operand kind = Operand::Number;
        ClauseColumn column = ClauseColumn::RealValue;
        double value = 0;
    } terms[3];
};

namespace {

using Node = StationClause::Node;
using Term = StationClause::Node::Term;

// Tells times from numbers for SameKind, as both are plain doubles once they are read.
bool IsTime(const Term& term) {
    return term.kind == Operand::Time ||
           (term.kind == Operand::Column && term.column == ClauseColumn::TimeStamp);
}

// The operand's value in a row; false where it is null.
bool ValueOf(const Term& term, const ClauseRow& row, double& out) {
    if (term.kind != Operand::Column) {
        out = term.value;
        return true;
    }
    switch (term.column) {
        case ClauseColumn::TimeStamp:
            out = row.time;
            return true;
        case ClauseColumn::RealValue:
            out = row.value;
            // NaN is how a row shows a null RealValue. The output is written even then, so a
            // caller must look at the result before using it.
            return !std::isnan(out);
        case ClauseColumn::Quality:
            out = double(row.quality);
            return true;
        case ClauseColumn::Flags:
            out = double(row.flags);
            return true;
    }
    return false;
}

Tri Truth(bool value) { return value ? Tri::True : Tri::False; }

// Computes the truth of the node at the index by recursion into its children, which were added
// before it. Operands need no check of their kind here, since SameKind has refused mixed
// comparisons during parsing.
Tri Evaluate(const std::vector<Node>& nodes, int index, const ClauseRow& row) {
    const Node& node = nodes[std::size_t(index)];
    switch (node.kind) {
        case Node::Kind::And: {
            const Tri a = Evaluate(nodes, node.a, row);
            // False settles AND even beside Unknown. With a null RealValue, Quality = 1 AND
            // RealValue > 5 is False when Quality is 0 but Unknown when Quality is 1.
            if (a == Tri::False) return a;
            const Tri b = Evaluate(nodes, node.b, row);
            if (b == Tri::False) return b;
            return a == Tri::True && b == Tri::True ? Tri::True : Tri::Unknown;
        }
        case Node::Kind::Or: {
            const Tri a = Evaluate(nodes, node.a, row);
            // True settles OR even beside Unknown: Flags = 0 OR RealValue > 5 holds for a null
            // RealValue when Flags is 0.
            if (a == Tri::True) return a;
            const Tri b = Evaluate(nodes, node.b, row);
            if (b == Tri::True) return b;
            return a == Tri::False && b == Tri::False ? Tri::False : Tri::Unknown;
        }
        case Node::Kind::Not:
            return Not(Evaluate(nodes, node.a, row));
        case Node::Kind::IsNull: {
            double ignored;
            const bool isNull = !ValueOf(node.terms[0], row, ignored);
            // The result is never Unknown. For IS NOT NULL on a null value both sides are true, so
            // the inequality yields False.
            return Truth(isNull != node.negated);
        }
        case Node::Kind::Between: {
            double x, lo, hi;
            // One null among the three makes the test Unknown, even where the other bound already
            // rules the value out.
            if (!ValueOf(node.terms[0], row, x) || !ValueOf(node.terms[1], row, lo) ||
                !ValueOf(node.terms[2], row, hi)) {
                return Tri::Unknown;
            }
            // Both bounds belong to the range. Bounds in the wrong order match nothing: 5 BETWEEN
            // 9 AND 1 is False, and with NOT it is True.
            return Truth((lo <= x && x <= hi) != node.negated);
        }
        case Node::Kind::Compare: {
            double a, b;
            if (!ValueOf(node.terms[0], row, a) || !ValueOf(node.terms[1], row, b)) {
                return Tri::Unknown;
            }
            switch (node.compare) {
                case Compare::Equal:
                    // Doubles are compared exactly, without a tolerance.
                    return Truth(a == b);
                case Compare::NotEqual:
                    return Truth(a != b);
                case Compare::Less:
                    return Truth(a < b);
                case Compare::LessEqual:
                    return Truth(a <= b);
                case Compare::Greater:
                    return Truth(a > b);
                case Compare::GreaterEqual:
                    return Truth(a >= b);
            }
        }
    }
    return Tri::Unknown;
}

std::optional<ClauseColumn> ColumnNamed(std::string_view word) {
    if (SameWord(word, "TimeStamp")) return ClauseColumn::TimeStamp;
    if (SameWord(word, "RealValue")) return ClauseColumn::RealValue;
    if (SameWord(word, "Quality")) return ClauseColumn::Quality;
    if (SameWord(word, "Flags")) return ClauseColumn::Flags;
    return std::nullopt;
}

// Carries a message from any depth of the parser straight to ParseStationClause, so the methods
// between need no error returns.
struct ClauseError {
    std::string what;
};

}  // namespace

// Looks one token ahead: token is the first one not yet consumed, and each grammar method leaves
// it on the token after its own part. Precedence comes from the order of calls, from Or through
// AndLevel and NotLevel to Predicate, so OR binds weakest.
struct ClauseParser {
    std::string_view text;
    std::size_t pos = 0;
    Token token;
    StationClause clause;
    // Counts the parentheses and NOTs now open, the places where the grammar calls itself again.
    int depth = 0;

    [[noreturn]] void Expected(const std::string& what) {
        throw ClauseError{"expected " + what + " at " + Near(token)};
    }

    // Reads the next token and moves pos behind it. At the end of the text the token stays of kind
    // End, however often this is called.
    void Advance() {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
        token = Token{};
        token.position = pos;
        if (pos >= text.size()) return;
        const std::size_t start = pos;
        const char c = text[pos];
        if (IsLetter(c)) {
            while (pos < text.size() && (IsLetter(text[pos]) || IsDigit(text[pos]))) ++pos;
            token.kind = TokenKind::Word;
        } else if (IsDigit(c) || c == '.' ||
                   ((c == '-' || c == '+') && pos + 1 < text.size() &&
                    (IsDigit(text[pos + 1]) || text[pos + 1] == '.'))) {
            // A sign directly before a digit or point belongs to the number, as the grammar has no
            // arithmetic. Digits and points are gathered loosely, and from_chars below decides
            // whether they form a number.
            ++pos;
            while (pos < text.size() && (IsDigit(text[pos]) || text[pos] == '.')) ++pos;
            if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
                ++pos;
                if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) ++pos;
                while (pos < text.size() && IsDigit(text[pos])) ++pos;
            }
            token.kind = TokenKind::Number;
            token.text = text.substr(start, pos - start);
            // from_chars accepts a minus sign but no plus, so +5 is read from its second
            // character.
            const char* first = token.text.data() + (token.text.front() == '+' ? 1 : 0);
            const char* last = token.text.data() + token.text.size();
            const auto read = std::from_chars(first, last, token.number);
            // Refuses 1e999 as out of range, and 1.2.3 and 1e because from_chars stops before
            // their end.
            if (read.ec != std::errc() || read.ptr != last || !std::isfinite(token.number)) {
                throw ClauseError{"expected a number at " + Near(token)};
            }
            return;
        } else if (c == '\'') {
            const std::size_t close = text.find('\'', pos + 1);
            token.kind = TokenKind::Time;
            // Without a closing quote the token takes the rest of the text, so that the message
            // can show it.
            token.text = text.substr(
                start, close == std::string_view::npos ? text.size() - start : close + 1 - start);
            if (close == std::string_view::npos) {
                throw ClauseError{"expected the closing quote of the time at " + Near(token)};
            }
            const auto parts = ParseIsoDateTime(text.substr(pos + 1, close - pos - 1));
            if (!parts || parts->year < 1) {
                throw ClauseError{"expected a time 'yyyy-MM-dd HH:mm:ss[.fff]' at " + Near(token)};
            }
            // Encoded as an OLE date so that Evaluate can set it against a row's time as a plain
            // double.
            token.number = EncodeOleDate(*parts);
            pos = close + 1;
            return;
        } else if (c == '<' || c == '>' || c == '!') {
            ++pos;
            // Joins <=, >=, != and <> into one token, but not ><. A lone ! also passes as a symbol
            // here and is refused later, since no grammar rule accepts it.
            if (pos < text.size() && (text[pos] == '=' || (c == '<' && text[pos] == '>'))) ++pos;
            token.kind = TokenKind::Symbol;
        } else if (c == '=' || c == '(' || c == ')' || c == ',') {
            ++pos;
            token.kind = TokenKind::Symbol;
        } else {
            // Kind and text are set before the throw; with kind End, Near would report the end of
            // the clause instead of the character.
            token.kind = TokenKind::Symbol;
            token.text = text.substr(start, 1);
            throw ClauseError{"expected a column, a number, a quoted time or an operator at " +
                              Near(token)};
        }
        token.text = text.substr(start, pos - start);
    }

    bool IsWord(std::string_view word) const {
        return token.kind == TokenKind::Word && SameWord(token.text, word);
    }
    // Compares the whole token, so "<" does not match "<=", and the operator table in Predicate
    // can be searched in any order.
    bool IsSymbol(std::string_view symbol) const {
        return token.kind == TokenKind::Symbol && token.text == symbol;
    }

    // Returns the index by which a parent refers to the node; a parent is therefore added after
    // its children.
    int Add(Node node) {
        clause.nodes_.push_back(node);
        return int(clause.nodes_.size() - 1);
    }

    // Limits the recursion, and with it the stack a clause can use. A depth of exactly
    // kDeepestClause still passes. Each caller lowers depth again once the inner part is read.
    void Enter() {
        if (++depth > kDeepestClause) {
            throw ClauseError{"the condition nests deeper than " + std::to_string(kDeepestClause) +
                              " levels at " + Near(token)};
        }
    }

    // NULL is not an operand, so RealValue = NULL is refused here; only IS tests for null.
    Term ReadTerm() {
        Term term;
        if (token.kind == TokenKind::Number) {
            term.kind = Operand::Number;
            term.value = token.number;
        } else if (token.kind == TokenKind::Time) {
            term.kind = Operand::Time;
            term.value = token.number;
        } else if (token.kind == TokenKind::Word && ColumnNamed(token.text)) {
            term.kind = Operand::Column;
            term.column = *ColumnNamed(token.text);
        } else {
            Expected("TimeStamp, RealValue, Quality, Flags, a number or a quoted time");
        }
        Advance();
        return term;
    }

    // Refuses Quality > '2024-01-01' while parsing, because at evaluation the date would be just
    // another number. The token passed in was saved before ReadTerm moved on, so the message
    // points at the right-hand operand.
    void SameKind(const Term& a, const Term& b, const Token& where) {
        if (IsTime(a) != IsTime(b)) {
            throw ClauseError{"a time is compared with a number at " + Near(where) +
                              ": TimeStamp compares with quoted times, the other columns with "
                              "numbers"};
        }
    }

    int Predicate() {
        // A parenthesis opens a whole condition and never an operand: (RealValue) > 5 fails at the
        // closing parenthesis, where an operator is expected.
        if (IsSymbol("(")) {
            Enter();
            Advance();
            const int inner = Or();
            if (!IsSymbol(")")) Expected("')'");
            Advance();
            --depth;
            return inner;
        }
        const Token first = token;
        Node node;
        node.terms[0] = ReadTerm();
        if (IsWord("IS")) {
            if (node.terms[0].kind != Operand::Column) Expected("a column before IS");
            Advance();
            if (IsWord("NOT")) {
                node.negated = true;
                Advance();
            }
            if (!IsWord("NULL")) Expected("NULL");
            Advance();
            node.kind = Node::Kind::IsNull;
            return Add(node);
        }
        // After an operand NOT can only introduce BETWEEN; a NOT before a predicate is taken by
        // NotLevel.
        if (IsWord("NOT")) {
            node.negated = true;
            Advance();
            if (!IsWord("BETWEEN")) Expected("BETWEEN after NOT");
        }
        if (IsWord("BETWEEN")) {
            Advance();
            const Token low = token;
            node.terms[1] = ReadTerm();
            // This AND is consumed here and never reaches AndLevel: in RealValue BETWEEN 1 AND 5
            // AND Quality = 0 only the second AND joins two conditions.
            if (!IsWord("AND")) Expected("AND of BETWEEN");
            Advance();
            const Token high = token;
            node.terms[2] = ReadTerm();
            SameKind(node.terms[0], node.terms[1], low);
            SameKind(node.terms[0], node.terms[2], high);
            node.kind = Node::Kind::Between;
            return Add(node);
        }
        static constexpr std::pair<std::string_view, Compare> kOperators[] = {
            {"=", Compare::Equal},         {"<>", Compare::NotEqual},  {"!=", Compare::NotEqual},
            {"<", Compare::Less},          {"<=", Compare::LessEqual}, {">", Compare::Greater},
            {">=", Compare::GreaterEqual},
        };
        bool found = false;
        for (const auto& [symbol, compare] : kOperators) {
            if (IsSymbol(symbol)) {
                node.compare = compare;
                found = true;
            }
        }
        if (!found) Expected("=, <>, <, <=, >, >=, BETWEEN or IS after " + Near(first));
        Advance();
        const Token second = token;
        node.terms[1] = ReadTerm();
        SameKind(node.terms[0], node.terms[1], second);
        node.kind = Node::Kind::Compare;
        return Add(node);
    }

    // NOT binds tighter than AND but looser than a comparison: NOT Quality = 0 AND Flags = 1
    // negates only the first test. A repeated NOT is accepted, each one a level deeper.
    int NotLevel() {
        if (!IsWord("NOT")) return Predicate();
        Enter();
        Advance();
        Node node;
        node.kind = Node::Kind::Not;
        node.a = NotLevel();
        --depth;
        return Add(node);
    }

    // Builds chains leaning left, a AND b AND c as (a AND b) AND c, so the terms are tested in the
    // order written. The loop adds no depth, though Evaluate later recurses once per link of the
    // chain.
    int AndLevel() {
        int left = NotLevel();
        while (IsWord("AND")) {
            Advance();
            Node node;
            node.kind = Node::Kind::And;
            node.a = left;
            node.b = NotLevel();
            left = Add(node);
        }
        return left;
    }

    // Entry point for a whole condition, at the top and within parentheses. AndLevel gathers its
    // terms first, so a OR b AND c means a OR (b AND c).
    int Or() {
        int left = AndLevel();
        while (IsWord("OR")) {
            Advance();
            Node node;
            node.kind = Node::Kind::Or;
            node.a = left;
            node.b = AndLevel();
            left = Add(node);
        }
        return left;
    }

    // Keys are kept in the order written, the first weighing most, and ascend unless DESC follows.
    // A comma demands another column. A column named twice is accepted, but its later key has no
    // effect.
    void OrderBy() {
        for (;;) {
            StationClause::OrderKey key;
            const auto column =
                token.kind == TokenKind::Word ? ColumnNamed(token.text) : std::nullopt;
            if (!column) Expected("TimeStamp, RealValue, Quality or Flags after ORDER BY");
            key.column = *column;
            Advance();
            if (IsWord("ASC")) {
                Advance();
            } else if (IsWord("DESC")) {
                key.descending = true;
                Advance();
            }
            clause.order_.push_back(key);
            if (!IsSymbol(",")) return;
            Advance();
        }
    }

    // Either part may be missing, but WHERE must come before ORDER BY. An empty text is valid and
    // gives a clause without condition or keys.
    void Parse() {
        Advance();
        if (IsWord("WHERE")) {
            Advance();
            clause.root_ = Or();
        }
        if (IsWord("ORDER")) {
            Advance();
            if (!IsWord("BY")) Expected("BY after ORDER");
            Advance();
            OrderBy();
        }
        // A leftover token is an error, and the message names what could have stood there: after
        // ORDER BY Quality, for instance, a comma or the end.
        if (token.kind != TokenKind::End) {
            Expected(clause.root_ < 0 && clause.order_.empty()
                         ? std::string("WHERE or ORDER BY")
                         : std::string(clause.order_.empty() ? "AND, OR, ORDER BY or the end"
                                                             : "',' or the end"));
        }
    }
};

// Defined here because Node is complete only in this file, and destroying or moving the vector of
// nodes needs the complete type.
StationClause::StationClause() = default;
StationClause::~StationClause() = default;
StationClause::StationClause(StationClause&&) noexcept = default;
StationClause& StationClause::operator=(StationClause&&) noexcept = default;

// A row stays only on a definite True; Unknown drops it just as False does. Without a condition
// every row stays.
bool StationClause::Keeps(const ClauseRow& row) const {
    return root_ < 0 || Evaluate(nodes_, root_, row) == Tri::True;
}

// A strict order fit for sorting: rows equal in every key yield false both ways, so a stable sort
// leaves them in their old order.
bool StationClause::Before(const ClauseRow& a, const ClauseRow& b) const {
    for (const OrderKey& key : order_) {
        Term term;
        term.kind = Operand::Column;
        term.column = key.column;
        double x = 0, y = 0;
        const bool hasX = ValueOf(term, a, x), hasY = ValueOf(term, b, y);
        // With a null in a and 5 in b, ascending returns hasY, true, and puts a first; descending
        // returns hasX, false, and puts it last.
        if (hasX != hasY) return key.descending ? hasX : hasY;  // nulls lowest
        // Two nulls count as equal, so the next key decides, as it does for equal values.
        if (!hasX || x == y) continue;
        return key.descending ? x > y : x < y;
    }
    return false;
}

// Returns either a clause or an error text, never both; a syntax error does not leave as an
// exception.
StationClauseParse ParseStationClause(std::string_view text) {
    StationClauseParse result;
    if (text.size() > kLongestClause) {
        result.error = "the clause is longer than " + std::to_string(kLongestClause) + " bytes (" +
                       std::to_string(text.size()) + ")";
        return result;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Tabs pass because Advance skips them like blanks.
        if ((c < 0x20 && c != '\t') || c == 0x7f) {
            result.error =
                "the clause holds a control character at position " + std::to_string(i + 1);
            return result;
        }
    }
    ClauseParser parser;
    parser.text = text;
    try {
        parser.Parse();
    } catch (const ClauseError& e) {
        result.error = e.what;
        return result;
    }
    // Nodes and keys hold numbers and columns but no views, so the clause may outlive the text it
    // came from.
    result.clause = std::make_shared<const StationClause>(std::move(parser.clause));
    return result;
}

}  // namespace verlanto
