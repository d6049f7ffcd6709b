#include "station/StationSql.h"

#include <algorithm>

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
    StationTable(std::vector<FieldDef> fields, std::vector<std::vector<Value>> columns,
                 std::int64_t rows)
        : fields_(std::move(fields)), columns_(std::move(columns)), rows_(rows) {}
    int ColumnCount() const override { return int(fields_.size()); }
    const FieldDef& Column(int column) const override { return fields_.at(column); }
    std::int64_t RowCount() const override { return rows_; }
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
    if (!declared) return FieldType::Unknown;
    const std::string type = Upper(declared);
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

bool IsArchiveTimeStamp(sqlite3_stmt* stmt, int column) {
    const char* table = sqlite3_column_table_name(stmt, column);
    const char* origin = sqlite3_column_origin_name(stmt, column);
    return table && origin && Upper(table) == "ARCHIVEDATA" && Upper(origin) == "TIMESTAMP";
}

Value CellValue(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER:
            return Value::Integer(sqlite3_column_int64(stmt, column));
        case SQLITE_FLOAT:
            return Value::Float(sqlite3_column_double(stmt, column));
        case SQLITE_NULL:
            return Value();
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
            return Value::Text(std::string(text ? text : "", sqlite3_column_bytes(stmt, column)));
        }
    }
}

// Statements of the command text may read; they may not reach other files.
int Authorize(void*, int action, const char*, const char*, const char*, const char*) {
    return action == SQLITE_ATTACH || action == SQLITE_DETACH ? SQLITE_DENY : SQLITE_OK;
}

class StationSqlSession : public ProviderSession {
  public:
    StationSqlSession(StationSqlite db, std::string subject)
        : db_(std::move(db)), subject_(std::move(subject)) {}

    std::shared_ptr<const ResultSet> Execute(const std::string& commandText) override {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(db_.get(), commandText.c_str(), int(commandText.size()), &raw,
                                    &tail);
        if (rc != SQLITE_OK) ThrowStationError(db_.get(), rc, subject_, "Cannot run the query on");
        std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw, sqlite3_finalize);
        if (!stmt) return nullptr;  // only blanks or comments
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
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
            for (int c = 0; c < count; ++c) columns[c].push_back(CellValue(stmt.get(), c));
            ++rows;
        }
        if (rc != SQLITE_DONE)
            ThrowStationError(db_.get(), rc, subject_, "Cannot run the query on");
        if (count == 0) return nullptr;
        for (int c = 0; c < count; ++c) Settle(fields[c], columns[c], timeStamp[c]);
        return std::make_shared<StationTable>(std::move(fields), std::move(columns), rows);
    }

  private:
    void RejectFurtherStatements(const char* tail, const char* end) {
        while (tail && tail < end) {
            sqlite3_stmt* next = nullptr;
            const char* rest = nullptr;
            sqlite3_prepare_v2(db_.get(), tail, int(end - tail), &next, &rest);
            if (next) {
                sqlite3_finalize(next);
                throw EOleException("Cannot run the query on " + subject_ +
                                    ": the command holds more than one statement");
            }
            if (!rest || rest == tail) break;
            tail = rest;
        }
    }

    // Gives a column one type and its cells values of that type.
    void Settle(FieldDef& field, std::vector<Value>& cells, bool isTimeStamp) {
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
        if (field.type == FieldType::Unknown) {
            const auto first = std::find_if(cells.begin(), cells.end(),
                                            [](const Value& v) { return !v.IsNull(); });
            field.type = first == cells.end() ? FieldType::Text : first->Type();
        }
        for (auto& cell : cells) {
            if (field.type == FieldType::Float && cell.Type() == FieldType::Integer) {
                cell = Value::Float(double(cell.AsInteger()));
            }
            if (field.type == FieldType::Text) {
                if (const std::string* text = cell.TextPtr()) {
                    field.size = std::max(field.size, int(text->size()));
                }
            }
        }
        if (field.type == FieldType::Text && field.size == 0) field.size = 1;
    }

    StationSqlite db_;
    std::string subject_;
};

}  // namespace

std::unique_ptr<ProviderSession> StationSqlProvider::Open(const ConnectionClauses& clauses) {
    const StationInstance instance =
        ResolveStationInstance(clauses.Find("Data Source").value_or(""));
    std::string catalog = clauses.Find("Initial Catalog").value_or("");
    if (catalog.empty()) catalog = "master";
    const StationDatabase database = ResolveStationDatabase(instance, catalog);
    const std::string subject =
        "database " + QuotedName(database.name) + " of instance " + instance.name;
    const std::string masterSubject = "database \"master\" of instance " + instance.name;

    StationSqlite db = StationSqlite::OpenReadOnly(instance.dir / "master.db", masterSubject);
    // Reading the schema now reports a damaged catalogue when connecting, not later.
    StationStatement(db.get(), "SELECT count(*) FROM main.sqlite_master", masterSubject).Step();
    if (database.name != "master") {
        StationStatement attach(db.get(), "ATTACH DATABASE ?1 AS dbo", subject);
        const std::string uri = ReadOnlyUri(database.file);
        sqlite3_bind_text(attach.get(), 1, uri.c_str(), int(uri.size()), SQLITE_TRANSIENT);
        attach.Step();
        StationStatement(db.get(), "SELECT count(*) FROM dbo.sqlite_master", subject).Step();
    }
    sqlite3_set_authorizer(db.get(), Authorize, nullptr);
    return std::make_unique<StationSqlSession>(std::move(db), subject);
}

}  // namespace verlanto
