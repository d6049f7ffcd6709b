/*
 * Runs SQL command texts against the station's SQLite files and gives the answers as typed tables.
 * StationSqlProvider::Open resolves instance and database, opens master.db, attaches the chosen
 * database as dbo and only then installs the authorizer that forbids further attaching. Execute
 * first cuts the text into tokens to refuse constant ORDER BY items, then lets SQLite prepare it,
 * rejects a second statement and reads the rows to the end. Since SQLite types single cells and
 * not columns, Settle gives each column its type once the rows are in, and StationTable holds the
 * finished copy.
 */
#include "station/StationSql.h"

#include <algorithm>
#include <string_view>

#include "datasource/Errors.h"
#include "station/Station.h"
#include "station/StationSqlite.h"

namespace verlanto {

namespace {

// ASCII letters only: SQL names and types are ASCII, and the C library's upper case
// follows the process locale (Turkish settings leave "i" small).
std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return text;
}

// A complete answer, kept by column.
class StationTable : public ResultSet {
  public:
    // The outer vector is indexed by column, the inner one by row. The row count is passed
    // separately and must equal the length of each inner vector.
    StationTable(std::vector<FieldDef> fields, std::vector<std::vector<Value>> columns,
                 std::int64_t rows)
        : fields_(std::move(fields)), columns_(std::move(columns)), rows_(rows) {}
    int ColumnCount() const override { return int(fields_.size()); }
    const FieldDef& Column(int column) const override { return fields_.at(column); }
    std::int64_t RowCount() const override { return rows_; }
    // Both lookups are checked: a negative row turns into a huge unsigned index and throws
    // out_of_range like one past the end.
    Value Get(std::int64_t row, int column) const override {
        return columns_.at(column).at(std::size_t(row));
    }

  private:
    std::vector<FieldDef> fields_;
    std::vector<std::vector<Value>> columns_;
    std::int64_t rows_;
};

// SQLite's rules of type affinity applied to a declared column type.
FieldType DeclaredType(const char* declared) {
    // SQLite gives no declared type for an expression such as count(*). Unknown makes Settle take
    // the type from the values instead.
    if (!declared) return FieldType::Unknown;
    const std::string type = Upper(declared);
    // The order of the tests decides when a type holds several of the marks, so INT has to stay
    // first. For example "smallint" gives Integer and "nvarchar(128)" gives Text, while "datetime"
    // matches nothing and stays Unknown.
    if (type.find("INT") != std::string::npos) return FieldType::Integer;
    if (type.find("CHAR") != std::string::npos || type.find("CLOB") != std::string::npos ||
        type.find("TEXT") != std::string::npos) {
        return FieldType::Text;
    }
    if (type.find("REAL") != std::string::npos || type.find("FLOA") != std::string::npos ||
        type.find("DOUB") != std::string::npos) {
        return FieldType::Float;
    }
    return FieldType::Unknown;
}

// Goes by the column a result comes from, not by its shown name: "SELECT TimeStamp AS t FROM
// ArchiveData" still matches. A computed column such as TimeStamp + 1 has no origin, both names
// are null, and it stays an ordinary number.
bool IsArchiveTimeStamp(sqlite3_stmt* stmt, int column) {
    const char* table = sqlite3_column_table_name(stmt, column);
    const char* origin = sqlite3_column_origin_name(stmt, column);
    return table && origin && Upper(table) == "ARCHIVEDATA" && Upper(origin) == "TIMESTAMP";
}

// Goes by the type of this one cell, which in SQLite may differ from row to row within a column.
Value CellValue(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER:
            return Value::Integer(sqlite3_column_int64(stmt, column));
        case SQLITE_FLOAT:
            return Value::Float(sqlite3_column_double(stmt, column));
        case SQLITE_NULL:
            return Value();
        default: {
            // Blobs land here as well as texts. The text is fetched before its length is asked
            // for, because sqlite3_column_text may convert the cell and so change the byte count.
            // Passing the length keeps zero bytes inside the text.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
            return Value::Text(std::string(text ? text : "", sqlite3_column_bytes(stmt, column)));
        }
    }
}

// A command text cut into what ORDER BY needs told apart: names and key words, quoted
// texts, numbers and single marks. Comments and blanks are dropped.
struct SqlToken {
    enum class Kind { Word, Text, Number, Mark } kind;
    // A view into the command text, which must outlive the tokens. Quote marks are included.
    std::string_view text;
};

// Cuts from left to right, with `i` at the next unread byte. "ORDER BY [a b], 'x' -- y" gives the
// words ORDER, BY and [a b], the mark "," and the text 'x'.
std::vector<SqlToken> SqlTokens(std::string_view sql) {
    std::vector<SqlToken> tokens;
    std::size_t i = 0;
    const auto isWordByte = [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '@' || c == '#' || c == '$' || c >= 0x80;
    };
    // The end of a quoted part that began at `i` with `open`; a doubled closing mark
    // stands for itself. An unclosed quote runs to the end (SQLite then refuses the text).
    const auto quoted = [&](std::size_t from, char close) {
        // Starts behind the opening mark and returns the position after the closing one. In
        // 'it''s' the marks at 3 and 4 are a pair and are skipped together; the one at 6 closes,
        // so the result is 7.
        std::size_t j = from + 1;
        while (j < sql.size()) {
            if (sql[j] == close) {
                if (j + 1 < sql.size() && sql[j + 1] == close) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        return sql.size();
    };
    while (i < sql.size()) {
        const unsigned char c = static_cast<unsigned char>(sql[i]);
        // Takes the bytes from `i` up to but not including `end` and moves `i` there, so each call
        // makes progress as long as `end` is greater than `i`.
        const auto push = [&](SqlToken::Kind kind, std::size_t end) {
            tokens.push_back({kind, sql.substr(i, end - i)});
            i = end;
        };
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
        } else if (sql.substr(i, 2) == "--") {
            const std::size_t end = sql.find('\n', i);
            i = end == std::string_view::npos ? sql.size() : end;
        } else if (sql.substr(i, 2) == "/*") {
            const std::size_t end = sql.find("*/", i + 2);
            i = end == std::string_view::npos ? sql.size() : end + 2;
        } else if (c == '\'') {
            push(SqlToken::Kind::Text, quoted(i, '\''));
        } else if ((c == 'N' || c == 'n') && i + 1 < sql.size() && sql[i + 1] == '\'') {
            // Tested ahead of plain words: otherwise N'x' would become a word and a text, and an
            // item of two tokens is not recognized as a constant.
            push(SqlToken::Kind::Text, quoted(i + 1, '\''));
        } else if (c == '"' || c == '`') {
            // A quoted name is a Word that keeps its marks, so a column written "order" or [order]
            // never equals the key word ORDER in IsKeyword.
            push(SqlToken::Kind::Word, quoted(i, char(c)));
        } else if (c == '[') {
            push(SqlToken::Kind::Word, quoted(i, ']'));
        } else if ((c >= '0' && c <= '9') ||
                   (c == '.' && i + 1 < sql.size() && sql[i + 1] >= '0' && sql[i + 1] <= '9')) {
            // Letters and points are taken along, so 1.5, 0x1F and 2e3 are one token each.
            std::size_t end = i + 1;
            while (end < sql.size() &&
                   (isWordByte(static_cast<unsigned char>(sql[end])) || sql[end] == '.')) {
                ++end;
            }
            push(SqlToken::Kind::Number, end);
        } else if (isWordByte(c)) {
            std::size_t end = i + 1;
            while (end < sql.size() && isWordByte(static_cast<unsigned char>(sql[end]))) ++end;
            push(SqlToken::Kind::Word, end);
        } else {
            // One byte at a time, so "<=" becomes two marks. The ORDER BY check needs only
            // parentheses, commas and semicolons from here.
            push(SqlToken::Kind::Mark, i + 1);
        }
    }
    return tokens;
}

// `keyword` must be given in capitals, since only the token is converted.
bool IsKeyword(const SqlToken& token, const char* keyword) {
    return token.kind == SqlToken::Kind::Word && Upper(std::string(token.text)) == keyword;
}

// An ORDER BY item that names no column and no position: a quoted text or NULL, maybe
// in parentheses. An integer stays a column's position, as on the server.
bool IsConstantItem(std::vector<SqlToken> item) {
    // Works from the outside in: for ('x') COLLATE NOCASE DESC it drops DESC, cuts from COLLATE
    // on, then removes the parentheses and is left with the text 'x'.
    while (!item.empty() && (IsKeyword(item.back(), "ASC") || IsKeyword(item.back(), "DESC"))) {
        item.pop_back();
    }
    for (std::size_t k = 0; k < item.size(); ++k) {
        if (IsKeyword(item[k], "COLLATE")) item.resize(k);
    }
    // The two outer marks need not belong together, as in (a)+(b). That does no harm, because what
    // remains there is more than one token and fails the test below.
    while (item.size() >= 3 && item.front().text == "(" && item.back().text == ")") {
        item = std::vector<SqlToken>(item.begin() + 1, item.end() - 1);
    }
    // An empty item, as after a stray comma, is not a constant and is left for SQLite to judge.
    return item.size() == 1 && (item[0].kind == SqlToken::Kind::Text || IsKeyword(item[0], "NULL"));
}

// SQL Server (2005 and later) refuses a constant in an ORDER BY list with message 408,
// where SQLite would order by it, that is, not at all. A text the station answers is
// one a server would answer.
void RefuseConstantOrdering(const std::string& commandText) {
    const std::vector<SqlToken> tokens = SqlTokens(commandText);
    // Visits each ORDER BY of the text, including those in subqueries and OVER (...). The outer
    // loop does not skip the items it has read, so an ORDER BY nested in one of them gets its own
    // turn.
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (!IsKeyword(tokens[i], "ORDER") || !IsKeyword(tokens[i + 1], "BY")) continue;
        // Counted from 1 for the message: "ORDER BY Name, 'x'" is refused with position 2.
        int position = 1;
        int depth = 0;
        std::vector<SqlToken> item;
        for (std::size_t k = i + 2;; ++k) {
            // The length test has to come first, as it keeps tokens[k] from being read past the
            // end. A ")" at depth 0 closes a parenthesis opened before this ORDER BY, so the list
            // ends there.
            const bool atEnd =
                k >= tokens.size() ||
                (depth == 0 &&
                 (tokens[k].text == ")" || tokens[k].text == ";" || IsKeyword(tokens[k], "LIMIT") ||
                  IsKeyword(tokens[k], "OFFSET") || IsKeyword(tokens[k], "FOR") ||
                  IsKeyword(tokens[k], "OPTION") || IsKeyword(tokens[k], "UNION") ||
                  IsKeyword(tokens[k], "EXCEPT") || IsKeyword(tokens[k], "INTERSECT")));
            // Only commas outside parentheses part the items. In "ORDER BY coalesce(a, 'x'), b"
            // the first comma lies at depth 1, so 'x' is an argument and not an item of its own.
            if (atEnd || (depth == 0 && tokens[k].text == ",")) {
                if (IsConstantItem(item)) {
                    throw EOleException(
                        "A constant expression was encountered in the ORDER BY list, position " +
                        std::to_string(position) + ".");
                }
                // Left only after the check above, so that the last item is tested too.
                if (atEnd) break;
                item.clear();
                ++position;
                continue;
            }
            if (tokens[k].text == "(") ++depth;
            if (tokens[k].text == ")") --depth;
            item.push_back(tokens[k]);
        }
    }
}

// Statements of the command text may read; they may not reach other files.
int Authorize(void*, int action, const char*, const char*, const char*, const char*) {
    // SQLite asks this while it prepares a statement, and SQLITE_DENY makes the prepare fail,
    // which Execute reports as an error.
    return action == SQLITE_ATTACH || action == SQLITE_DETACH ? SQLITE_DENY : SQLITE_OK;
}

// Owns the connection. Each Execute copies its whole answer out of SQLite, so a result stays
// usable after the session has gone.
class StationSqlSession : public ProviderSession {
  public:
    StationSqlSession(StationSqlite db, std::string subject)
        : db_(std::move(db)), subject_(std::move(subject)) {}

    std::shared_ptr<const ResultSet> Execute(const std::string& commandText) override {
        RefuseConstantOrdering(commandText);
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(db_.get(), commandText.c_str(), int(commandText.size()), &raw,
                                    &tail);
        if (rc != SQLITE_OK) ThrowStationError(db_.get(), rc, subject_, "Cannot run the query on");
        // Finalizes the statement on each way out, including the throws below, and before the
        // session can close the connection.
        std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw, sqlite3_finalize);
        if (!stmt) return nullptr;  // only blanks or comments
        // `tail` points into the buffer of commandText, just behind the first statement, so the
        // distance to the end of that buffer is the text still to be looked at.
        RejectFurtherStatements(tail, commandText.c_str() + commandText.size());

        const int count = sqlite3_column_count(stmt.get());
        std::vector<FieldDef> fields(count);
        std::vector<bool> timeStamp(count);
        for (int c = 0; c < count; ++c) {
            const char* name = sqlite3_column_name(stmt.get(), c);
            fields[c].name = name ? name : "";
            fields[c].type = DeclaredType(sqlite3_column_decltype(stmt.get(), c));
            timeStamp[c] = IsArchiveTimeStamp(stmt.get(), c);
        }
        std::vector<std::vector<Value>> columns(count);
        std::int64_t rows = 0;
        // `rc` outlives the loop on purpose: it tells a finished read from one that broke off.
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
            for (int c = 0; c < count; ++c) columns[c].push_back(CellValue(stmt.get(), c));
            ++rows;
        }
        // A failure halfway through discards the rows already read; a partial answer is never
        // returned.
        if (rc != SQLITE_DONE)
            ThrowStationError(db_.get(), rc, subject_, "Cannot run the query on");
        // A statement without result columns has still been run by the step above; it simply has
        // no table to give.
        if (count == 0) return nullptr;
        // Has to wait for the last row, since a column's type may depend on its first value that
        // is not null and a text column's size on its longest text.
        for (int c = 0; c < count; ++c) Settle(fields[c], columns[c], timeStamp[c]);
        return std::make_shared<StationTable>(std::move(fields), std::move(columns), rows);
    }

  private:
    void RejectFurtherStatements(const char* tail, const char* end) {
        // Blanks, comments and lone semicolons prepare to no statement and are stepped over.
        // "SELECT 1; -- x" therefore passes, while "SELECT 1; SELECT 2" is refused, and the second
        // statement is never run.
        while (tail && tail < end) {
            sqlite3_stmt* next = nullptr;
            const char* rest = nullptr;
            sqlite3_prepare_v2(db_.get(), tail, int(end - tail), &next, &rest);
            if (next) {
                sqlite3_finalize(next);
                throw EOleException("Cannot run the query on " + subject_ +
                                    ": the command holds more than one statement");
            }
            // Without progress the same text would be prepared again for ever.
            if (!rest || rest == tail) break;
            tail = rest;
        }
    }

    // Gives a column one type and its cells values of that type.
    void Settle(FieldDef& field, std::vector<Value>& cells, bool isTimeStamp) {
        // Comes before the declared type, because these times are stored as plain numbers and
        // would otherwise be shown as such. Integers are accepted too, as a time at midnight is a
        // whole number of days.
        if (isTimeStamp) {
            field.type = FieldType::DateTime;
            for (auto& cell : cells) {
                if (cell.IsNull()) continue;
                if (cell.Type() != FieldType::Integer && cell.Type() != FieldType::Float) {
                    throw EOleException("Cannot run the query on " + subject_ +
                                        ": a TimeStamp of ArchiveData is not a number");
                }
                cell = Value::DateTime(cell.AsFloat());
            }
            return;
        }
        // Without a declared type the first value that is not null decides; a column with no such
        // value becomes Text.
        if (field.type == FieldType::Unknown) {
            const auto first = std::find_if(cells.begin(), cells.end(),
                                            [](const Value& v) { return !v.IsNull(); });
            field.type = first == cells.end() ? FieldType::Text : first->Type();
        }
        for (auto& cell : cells) {
            // SQLite may return whole numbers as integers among fractions: after a first value of
            // 1.5, a 2 becomes 2.0. Nulls stay null.
            if (field.type == FieldType::Float && cell.Type() == FieldType::Integer) {
                cell = Value::Float(double(cell.AsInteger()));
            }
            if (field.type == FieldType::Text) {
                // The size is the length in bytes of the longest text, so a letter outside ASCII
                // counts more than once in UTF-8.
                if (const std::string* text = cell.TextPtr()) {
                    field.size = std::max(field.size, int(text->size()));
                }
            }
        }
        // Keeps the size of a text column at 1 or more when it has no rows or only nulls and empty
        // texts.
        if (field.type == FieldType::Text && field.size == 0) field.size = 1;
    }

    StationSqlite db_;
    std::string subject_;
};

}  // namespace

// Opens the files in a fixed order: master.db as the main database, then the chosen one beside it.
// An error on the way throws, and the connection is closed by its owner.
std::unique_ptr<ProviderSession> StationSqlProvider::Open(const ConnectionClauses& clauses) {
    const StationInstance instance =
        ResolveStationInstance(clauses.Find("Data Source").value_or(""));
    std::string catalog = clauses.Find("Initial Catalog").value_or("");
    if (catalog.empty()) catalog = "master";
    const StationDatabase database = ResolveStationDatabase(instance, catalog);
    const std::string subject =
        "database " + QuotedName(database.name) + " of instance " + instance.name;
    // Kept apart from `subject`, so that an error names the database whose file failed and not the
    // one the caller asked for.
    const std::string masterSubject = "database \"master\" of instance " + instance.name;

    StationSqlite db = StationSqlite::OpenReadOnly(instance.dir / "master.db", masterSubject);
    // Reading the schema now reports a damaged catalogue when connecting, not later.
    StationStatement(db.get(), "SELECT count(*) FROM main.sqlite_master", masterSubject).Step();
    // master is already open as the main database. The comparison uses the resolved name, not the
    // catalog text of the connection.
    if (database.name != "master") {
        // The file goes in as a bound value, so a quote mark in its path needs no escaping.
        // SQLITE_TRANSIENT makes SQLite keep its own copy of the text.
        StationStatement attach(db.get(), "ATTACH DATABASE ?1 AS dbo", subject);
        const std::string uri = ReadOnlyUri(database.file);
        sqlite3_bind_text(attach.get(), 1, uri.c_str(), int(uri.size()), SQLITE_TRANSIENT);
        attach.Step();
        StationStatement(db.get(), "SELECT count(*) FROM dbo.sqlite_master", subject).Step();
    }
    // Must follow the ATTACH above, which Authorize would otherwise deny. From here on it applies
    // to whatever the session prepares.
    sqlite3_set_authorizer(db.get(), Authorize, nullptr);
    return std::make_unique<StationSqlSession>(std::move(db), subject);
}

}  // namespace verlanto
