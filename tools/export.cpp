// verlanto-export: the CSV and spreadsheet exports of the viewer without a window, for
// scheduled jobs and analysts. By default it writes byte for byte the file "Export to
// CSV" writes for the same connection strings, class and request.
#include <atomic>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/DataBackends.h"
#include "export/ExportErrors.h"
#include "export/ExportJob.h"
#include "export/ExportOutput.h"
#include "export/MessageText.h"
#include "platform/Console.h"
#include "platform/Regional.h"
#include "tools/ExportArguments.h"
#include "viewer/Progress.h"

namespace {

using namespace verlanto;

// Whether a progress bar stands on the last line of standard error, which a stop must end.
std::atomic<bool> gBarDrawn{false};

// A job stopped from outside (a scheduler's time limit, Ctrl-C) takes its partial file
// with it and ends the bar's line, then ends as the stop would have ended it.
void CleanUpStoppedJob() {
    RemovePartialOutput();
    if (gBarDrawn.exchange(false)) EndStandardErrorLine();
}

// A bar on standard error, drawn only when that is a terminal.
class TerminalProgress : public ProgressSink {
  public:
    void SetPosition(int position) override {
        if (position == last_) return;
        last_ = position;
        gBarDrawn.store(true);
        const int shown = position < 0 ? 0 : position > 100 ? 100 : position;
        std::string bar(static_cast<std::size_t>(shown / 2), '#');
        bar.resize(50, ' ');
        std::fprintf(stderr, "\r[%s] %3d%%", bar.c_str(), shown);
        std::fflush(stderr);
    }
    ~TerminalProgress() override {
        if (gBarDrawn.exchange(false)) std::fputc('\n', stderr);
    }

  private:
    int last_ = -1;
};

void Say(const std::string& text) {
    std::fprintf(stderr, "verlanto-export: %s\n", OneLineMessage(text).c_str());
}

void PrintLines(const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    }
}

int Run(const ExportCommand& command) {
    CleanUpOnStop(CleanUpStoppedJob);
    SetRegional(ReadRegionalFromLocale());
    // The stations the windows read: on Windows ADO and the installed providers, unless
    // --demo-station chooses the embedded one.
    const BackendSession session;
    RegisterDataBackends(command.station);
    switch (command.action) {
        case ExportCommand::Action::Help:
            std::fputs(kExportHelp, stdout);
            break;
        case ExportCommand::Action::ListClasses:
            PrintLines(ListClasses(command.job.inputs.mainConnectionString));
            break;
        case ExportCommand::Action::ListTags:
            for (const auto& name : ListTags(command.job.inputs)) PrintLines({ListedName(name)});
            break;
        case ExportCommand::Action::Export: {
            ExportSummary summary;
            {
                TerminalProgress bar;
                const bool drawn = !command.quiet && StandardErrorIsTerminal();
                summary = RunExportJob(command.job, drawn ? &bar : nullptr);
            }
            if (!command.quiet) {
                for (const auto& line : ReportLines(summary.report)) Say("warning: " + line);
            }
            break;
        }
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        throw std::runtime_error("I/O error: standard output could not be written");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ExportCommand command;
    try {
        command = ParseExportArguments(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        Say(e.what());
        std::fputs(kExportUsage, stderr);
        return 2;
    }
    try {
        return Run(command);
    } catch (const std::exception& e) {
        const int status = ExitStatusOf(std::current_exception());
        Say(e.what());
        if (status == 2) std::fputs(kExportUsage, stderr);
        return status;
    } catch (...) {
        Say("the export failed for a reason it could not name");
        return 4;
    }
}
