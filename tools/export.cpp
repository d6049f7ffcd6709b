// verlanto-export: the "Export to CSV" of the viewer without a window, for scheduled
// jobs. It writes byte for byte the file the viewer writes for the same connection
// strings, class and request.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "app/ConnectionStrings.h"
#include "datasource/Command.h"
#include "datasource/Connection.h"
#include "datasource/DataSet.h"
#include "export/CsvExport.h"
#include "platform/Regional.h"
#include "platform/TextFileWriter.h"
#include "station/Station.h"
#include "viewer/ArchiveViews.h"
#include "viewer/Progress.h"

namespace {

const char* const kUsage =
    "usage: verlanto-export --class CLASS --output FILE [--main CONNECTION] [--provider "
    "CONNECTION]\n"
    "                       [--request TEXT]\n"
    "Writes the wide CSV of every database of CLASS, as \"Export to CSV\" does.\n"
    "  --class     the database class (as the viewer's caption shows it)\n"
    "  --output    the CSV file to write (created, or emptied when it exists)\n"
    "  --main      the main connection string (default: the main window's default)\n"
    "  --provider  the provider connection string (default: the main window's default)\n"
    "  --request   the request text (default: the viewer's default request)\n";

// A bar on standard error, drawn only when that is a terminal.
class TerminalProgress : public verlanto::ProgressSink {
  public:
    void SetPosition(int position) override {
        if (position == last_) return;
        last_ = position;
        const int shown = position < 0 ? 0 : position > 100 ? 100 : position;
        std::string bar(static_cast<std::size_t>(shown / 2), '#');
        bar.resize(50, ' ');
        std::fprintf(stderr, "\r[%s] %3d%%", bar.c_str(), shown);
        std::fflush(stderr);
    }
    ~TerminalProgress() override {
        if (last_ >= 0) std::fputc('\n', stderr);
    }

  private:
    int last_ = -1;
};

std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace verlanto;
    ViewInputs inputs;
    inputs.mainConnectionString = kDefaultMainConnectionString;
    inputs.providerConnectionString = kDefaultProviderConnectionString;
    bool haveClass = false, haveRequest = false;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "verlanto-export: %s needs a value\n%s", option.c_str(), kUsage);
            return 2;
        }
        const std::string value = argv[++i];
        if (option == "--class") {
            inputs.className = value;
            haveClass = true;
        } else if (option == "--output") {
            output = value;
        } else if (option == "--main") {
            inputs.mainConnectionString = value;
        } else if (option == "--provider") {
            inputs.providerConnectionString = value;
        } else if (option == "--request") {
            inputs.request = value;
            haveRequest = true;
        } else {
            std::fprintf(stderr, "verlanto-export: unknown option %s\n%s", option.c_str(), kUsage);
            return 2;
        }
    }
    if (!haveClass || output.empty()) {
        std::fprintf(stderr, "verlanto-export: --class and --output are required\n%s", kUsage);
        return 2;
    }
    try {
        SetRegional(ReadRegionalFromLocale());
        RegisterEmbeddedStation();
        if (!haveRequest) inputs.request = DefaultRequestText();

        TextFileWriter file(output);
        Connection connection;
        Command command(connection);
        DataSet dataSet;
        ArchiveObjects archive{connection, command, dataSet};
        CsvExportResult result;
        {
            TerminalProgress bar;
            result = ExportCsv(inputs, archive, file, isatty(STDERR_FILENO) ? &bar : nullptr);
        }
        connection.Close();
        file.Close();
        if (!result.report.Empty()) {
            std::fprintf(stderr, "verlanto-export: warning: %s\n", result.report.Message().c_str());
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "verlanto-export: %s\n", OneLine(e.what()).c_str());
        return 1;
    }
}
