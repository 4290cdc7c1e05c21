#include "cli/extract_run.h"

#include "cli/extract_options.h"
#include "cli/folder_walk.h"
#include "cli/group_choice.h"
#include "cli/interruption.h"
#include "cli/listing.h"
#include "cli/output_names.h"
#include "cli/progress_line.h"
#include "cli/usage_error.h"
#include "cli/work_queue.h"
#include "iconconv/icon_writer.h"
#include "iconread/group_labels.h"
#include "safefile/descriptor.h"
#include "safefile/readable_name.h"
#include "safefile/replacing_file.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace cli {
namespace {

constexpr auto ReportInterval = std::chrono::milliseconds(100);

std::string Counted(std::size_t count, std::string_view one, std::string_view many)
{
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

void PrintLine(std::FILE* stream, const std::string& line)
{
    std::fputs(line.c_str(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

unsigned JobCount(const ExtractOptions& options, std::size_t files)
{
    const unsigned processors = std::max(1U, std::thread::hardware_concurrency());
    const unsigned wanted = options.jobs ? static_cast<unsigned>(*options.jobs) : processors;
    return static_cast<unsigned>(std::min<std::size_t>(wanted, std::max<std::size_t>(files, 1)));
}

// One output to make: an input's icon, or with --all one of its groups; or, with --all, an input that holds no
// group and makes nothing (it is only noted, in its place among the others).
struct Job
{
    std::size_t input = 0;
    std::optional<GroupChoice> group;
    bool holdsNoGroups = false;
};

struct FileOutcome
{
    enum class Kind { Written, Failed, Skipped } kind = Kind::Skipped;
    std::size_t input = 0; // set by record()
    std::string line; // the message to print for this file; may be empty
    std::string note; // --verbose: a remark on standard error before the line (a broken own icon); may be empty
};

// An output whose bytes are written out, waiting to be flushed and put in place.
struct WaitingFile
{
    std::size_t index = 0;
    std::string description;
    std::string ownIconProblem;
    std::unique_ptr<safefile::ReplacingFile> file;
};

// Outputs written out and not yet in place, at most: each holds an open descriptor and its bytes (and as many
// again may be being put in place). Enough for the flush of a group to cost little a file even on a busy disk, few
// enough for any descriptor limit; fewer where a file can be large (a png of 1024 pixels, ico32 with its PNG frame)
// and takes far longer to draw, so that a flush costs little beside it anyway.
// How long the first file of a group waits for more at most: short beside a flush of a busy disk.
constexpr auto GroupPatience = std::chrono::milliseconds(10);

std::size_t MaxWaitingFiles(ExtractFormat format)
{
    switch (format) {
    case ExtractFormat::Icon:
    case ExtractFormat::Cursor:
    case ExtractFormat::Bitmap:
        return 256; // 3 KiB each
    case ExtractFormat::Original:
        return 64; // a group's frames: tens of KiB, at most a few MiB
    case ExtractFormat::ModernIcon:
    case ExtractFormat::Png:
        break;
    }
    return 16;
}

// The first half of an output's replacement, for a run that makes its outputs durable together
// (safefile::ReplacementGroup): its temporary file with the bytes written out, neither flushed nor in place yet. The
// run's `sweep` lists each output folder once for the stale temporary files of killed saves. Throws ExportError.
std::unique_ptr<safefile::ReplacingFile> WriteOut(std::span<const std::uint8_t> bytes,
                                                  const std::filesystem::path& output, safefile::FolderSweep& sweep)
{
    try {
        auto file = std::make_unique<safefile::ReplacingFile>(output, &sweep);
        file->Write(bytes);
        file->WriteOut();
        return file;
    } catch (const safefile::ReplaceError& error) {
        throw ExportError(WriteFailure(output, iconconv::IconFileError(error)));
    }
}

// Works on the files in two stages: --jobs threads find, draw and convert the icons and write each out to its
// temporary file; one more thread puts the waiting files in place together: one flush of the disk, then the
// renames (safefile::ReplacementGroup). Flushing takes far longer than drawing, so the drawing goes on meanwhile
// and the next group is whatever waits when a flush ends. Each file's outcome is reported in command-line order,
// whatever order the files finish in, so the output of a run does not depend on --jobs. Memory stays flat: a
// bounded number of files waits between the stages, and an outcome is forgotten once it is printed.
class ExtractRun
{
public:
    ExtractRun(const ExtractOptions& options, const std::vector<Job>& jobs, const OutputPlan& plan,
               std::string program, IconPreparer& preparer)
        : m_options(options), m_jobs(jobs), m_plan(plan), m_program(std::move(program)), m_preparer(preparer),
          m_waiting(MaxWaitingFiles(options.format)), m_outcomes(jobs.size()),
          m_progress(stderr, jobs.size(),
                     options.verbosity == Verbosity::Normal && WantsProgressLine(stderr, jobs.size()))
    {
    }

    int run()
    {
        {
            const std::jthread committer([this] { commit(); });
            {
                std::vector<std::jthread> drawers;
                const unsigned jobs = JobCount(m_options, m_outcomes.size());
                m_drawing = jobs;
                for (unsigned i = 0; i < jobs; ++i)
                    drawers.emplace_back([this] { prepareThenLetGo(); });
                reportUntilDone();
            } // when interrupted, each drawer ends after its current file
        } // and the files written out so far are put in place
        reportReady();
        reportStragglers();
        m_progress.clear();
        return finish();
    }

private:
    static bool Interrupted() { return InterruptionWatch::Signal() != 0; }

    // The last drawer to end tells the committer that no more files come, so that the last group need not wait.
    void prepareThenLetGo()
    {
        prepare();
        if (m_drawing.fetch_sub(1) == 1)
            m_waiting.close();
    }

    void prepare()
    {
        while (!Interrupted()) {
            const std::size_t index = m_next.fetch_add(1);
            if (index >= m_jobs.size())
                return;
            const Job& job = m_jobs[index];
            const std::string& input = m_options.files[job.input];
            const PlannedOutput& planned = m_plan.outputs[index];
            if (job.holdsNoGroups) {
                record(index, holdsNoGroups(input));
                continue;
            }
            if (!planned.refusal.empty()) {
                record(index, failure(input, planned.refusal));
                continue;
            }
            try {
                PreparedFile icon = m_preparer.prepare(input, RequestFor(m_options, job.group));
                std::unique_ptr<safefile::ReplacingFile> file = WriteOut(icon.bytes, planned.path, m_sweep);
                m_waiting.push({index, std::move(icon.description), std::move(icon.ownIconProblem), std::move(file)});
            } catch (const std::exception& error) {
                record(index, failure(input, error.what()));
            }
        }
    }

    // A group is whatever waits once half the waiting room is full or a few milliseconds after its first file, so
    // that a disk faster than the drawing is still asked for one flush a group, not two a file.
    std::vector<WaitingFile> nextGroup()
    {
        return m_waiting.popAll(MaxWaitingFiles(m_options.format) / 2, GroupPatience);
    }

    void commit()
    {
        for (std::vector<WaitingFile> waiting = nextGroup(); !waiting.empty(); waiting = nextGroup()) {
            safefile::ReplacementGroup group;
            for (WaitingFile& file : waiting)
                group.Add(std::move(file.file));
            const std::vector<std::optional<safefile::ReplaceError>> errors = group.Commit();
            for (std::size_t i = 0; i < waiting.size(); ++i) {
                const std::string& input = m_options.files[m_jobs[waiting[i].index].input];
                const std::filesystem::path output(m_plan.outputs[waiting[i].index].path);
                record(waiting[i].index, errors[i] ? failure(input, WriteFailure(output, iconconv::IconFileError(*errors[i])))
                                                   : written(input, output, waiting[i]));
            }
        }
    }

    // Names are shown readably: a name that is not UTF-8 or holds a newline cannot garble the terminal or split a
    // message in two.
    FileOutcome failure(const std::string& input, const std::string& reason) const
    {
        return {FileOutcome::Kind::Failed, 0, m_program + ": " + safefile::ReadableName(input) + ": " + reason, {}};
    }

    FileOutcome holdsNoGroups(const std::string& input) const
    {
        if (m_options.verbosity != Verbosity::Verbose)
            return {};
        return {FileOutcome::Kind::Skipped, 0, {},
                m_program + ": " + safefile::ReadableName(input) + ": it holds no icon or cursor groups; skipped"};
    }

    FileOutcome written(const std::string& input, const std::filesystem::path& output, const WaitingFile& file) const
    {
        if (m_options.verbosity != Verbosity::Verbose)
            return {FileOutcome::Kind::Written, 0, {}, {}};
        const std::string shownInput = safefile::ReadableName(input);
        std::string note;
        if (!file.ownIconProblem.empty())
            note = m_program + ": " + shownInput + ": its own icon is broken (" +
                   safefile::ReadableName(file.ownIconProblem) + "); the file type's icon is written";
        return {FileOutcome::Kind::Written, 0,
                shownInput + " -> " + safefile::ReadableName(output.native()) + " (" +
                    safefile::ReadableName(file.description) + ")",
                std::move(note)};
    }

    void record(std::size_t index, FileOutcome outcome)
    {
        outcome.input = m_jobs[index].input;
        {
            const std::lock_guard lock(m_mutex);
            m_outcomes[index] = std::move(outcome);
            ++m_finished;
        }
        m_finishedChanged.notify_one();
    }

    void reportUntilDone()
    {
        while (m_reported < m_outcomes.size() && !Interrupted()) {
            {
                std::unique_lock lock(m_mutex);
                m_finishedChanged.wait_for(lock, ReportInterval, [this] { return m_outcomes[m_reported].has_value(); });
            }
            reportReady();
        }
    }

    // Prints the outcomes that are next in command-line order, and forgets them.
    void reportReady()
    {
        std::vector<FileOutcome> ready;
        std::size_t finished = 0;
        {
            const std::lock_guard lock(m_mutex);
            while (m_reported < m_outcomes.size() && m_outcomes[m_reported]) {
                ready.push_back(std::move(*m_outcomes[m_reported]));
                m_outcomes[m_reported++].reset();
            }
            finished = m_finished;
        }
        for (const FileOutcome& outcome : ready)
            print(outcome);
        m_progress.update(finished);
    }

    // After an interruption: the files that finished after one that never started.
    void reportStragglers()
    {
        for (; m_reported < m_outcomes.size(); ++m_reported) {
            if (m_outcomes[m_reported])
                print(*m_outcomes[m_reported]);
        }
    }

    void print(const FileOutcome& outcome)
    {
        const bool written = outcome.kind == FileOutcome::Kind::Written;
        // Outcomes come in command-line order, so an input's outputs come one after the other.
        m_filesWritten += written && m_lastWrittenInput != outcome.input + 1;
        if (written)
            m_lastWrittenInput = outcome.input + 1;
        m_written += written;
        m_failed += outcome.kind == FileOutcome::Kind::Failed;
        if (outcome.line.empty() && outcome.note.empty())
            return;
        m_progress.clear();
        if (!outcome.note.empty())
            PrintLine(stderr, outcome.note);
        if (!outcome.line.empty())
            PrintLine(written ? stdout : stderr, outcome.line);
    }

    int finish()
    {
        const std::size_t total = m_outcomes.size() - m_filesWithoutGroups;
        if (const int signal = InterruptionWatch::Signal()) {
            if (m_options.verbosity != Verbosity::Quiet)
                PrintLine(stderr, m_program + ": interrupted; " + std::to_string(m_written) + " of " +
                                      std::to_string(total) + (m_options.all ? " groups written" : " files written"));
            return 128 + signal;
        }
        if (m_failed > 0 && m_options.verbosity != Verbosity::Quiet)
            PrintLine(stderr, m_program + ": " + std::to_string(m_failed) + " of " + std::to_string(total) +
                                  (m_options.all ? " groups failed" : " files failed"));
        if (m_options.all && m_options.verbosity != Verbosity::Quiet)
            PrintLine(stderr, m_program + ": written " + Counted(m_written, "group", "groups") + " from " +
                                  Counted(m_filesWritten, "file", "files") + "; " +
                                  Counted(m_filesWithoutGroups, "file holds", "files hold") + " no groups");
        return m_failed > 0 ? ExitSomeFailed : ExitAllWritten;
    }

    const ExtractOptions& m_options;
    const std::vector<Job>& m_jobs;
    const OutputPlan& m_plan;
    const std::string m_program;
    IconPreparer& m_preparer;
    safefile::FolderSweep m_sweep; // each output folder listed once a run, for the leftovers of killed saves

    std::atomic<std::size_t> m_next{0};
    std::atomic<unsigned> m_drawing{0}; // drawers still at work
    WorkQueue<WaitingFile> m_waiting;

    std::mutex m_mutex;
    std::condition_variable m_finishedChanged;
    std::vector<std::optional<FileOutcome>> m_outcomes; // guarded by m_mutex
    std::size_t m_finished = 0;                         // guarded by m_mutex

    const std::size_t m_filesWithoutGroups =
        static_cast<std::size_t>(std::ranges::count_if(m_jobs, &Job::holdsNoGroups));

    // Used by the reporting thread only.
    std::size_t m_reported = 0;
    std::size_t m_written = 0;
    std::size_t m_filesWritten = 0;     // inputs with at least one output written
    std::size_t m_lastWrittenInput = 0; // the input of the last output written, plus one; 0: none yet
    std::size_t m_failed = 0;
    ProgressLine m_progress;
};

// Naming the outputs used a few hundred bytes an input for its lookups, now freed; the run's threads allocate from
// their own arenas, so those bytes would stay with the process for the whole run.
void ReturnFreedMemory()
{
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

bool MakeFolder(const std::filesystem::path& folder, const std::string& program)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error)
        return true;
    PrintLine(stderr, program + ": cannot make folder " + safefile::ReadableName(folder.native()) + ": " +
                          error.message());
    return false;
}

// One file's output made before the run's start (IconPreparer::prepareAlone), where that costs less than starting:
// what a file manager's "extract the icon" action runs for each file. The outcome and the messages are those of the
// full run; anything else (a failure, a signal) is left to the full run, which decides and reports it as it always
// does. Empty when it was left to it.
std::optional<int> ExtractOneAlone(const ExtractOptions& options, const OutputPlan& plan, const std::string& program,
                                   IconPreparer& preparer)
{
    if (options.files.size() != 1 || plan.outputs.size() != 1 || !plan.outputs.front().refusal.empty())
        return std::nullopt;
    const std::string& input = options.files.front();
    const std::filesystem::path output(plan.outputs.front().path);
    try {
        const std::optional<PreparedFile> icon = preparer.prepareAlone(input, RequestFor(options, options.group));
        if (!icon || InterruptionWatch::Signal() != 0)
            return std::nullopt;
        WriteWholeFile(icon->bytes, output);
        if (options.verbosity == Verbosity::Verbose)
            PrintLine(stdout, safefile::ReadableName(input) + " -> " + safefile::ReadableName(output.native()) + " (" +
                                  safefile::ReadableName(icon->description) + ")");
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (const int signal = InterruptionWatch::Signal()) {
        if (options.verbosity != Verbosity::Quiet)
            PrintLine(stderr, program + ": interrupted; 1 of 1 files written");
        return 128 + signal;
    }
    return ExitAllWritten;
}

// `-o -`: the one output goes down standard output as it is made, for a pipe or a file the shell opened. There is
// nothing to rename, so the temporary file and the flush are left out; a reader that goes away ends the run as
// SIGPIPE does elsewhere. Standard output is taken as it is now, before anything else opens a file: when it was
// closed, the next file opened (by Qt, by a reader) would take its number, and the icon must never be written into
// that.
int ExtractToStandardOutput(const ExtractOptions& options, const std::string& program, IconPreparer& preparer)
{
    const InterruptionWatch watch;
    const std::string& input = options.files.front();
    const safefile::OwnedDescriptor output(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
    if (!output.isOpen()) {
        PrintLine(stderr, program + ": " + safefile::ReadableName(input) + ": cannot write to standard output: " +
                              std::generic_category().message(errno));
        return ExitSomeFailed;
    }
    const ExportRequest request = RequestFor(options, options.group);
    std::optional<PreparedFile> icon = preparer.prepareAlone(input, request);
    try {
        if (!icon) {
            preparer.start();
            icon = preparer.prepare(input, request);
        }
    } catch (const std::exception& error) {
        PrintLine(stderr, program + ": " + safefile::ReadableName(input) + ": " + error.what());
        return ExitSomeFailed;
    }
    if (options.verbosity == Verbosity::Verbose && !icon->ownIconProblem.empty())
        PrintLine(stderr, program + ": " + safefile::ReadableName(input) + ": its own icon is broken (" +
                              safefile::ReadableName(icon->ownIconProblem) + "); the file type's icon is written");
    const bool written = safefile::WriteAll(output.get(), icon->bytes);
    const int writeError = errno;
    if (const int signal = InterruptionWatch::Signal())
        return 128 + signal;
    if (!written) {
        PrintLine(stderr, program + ": " + safefile::ReadableName(input) + ": cannot write to standard output: " +
                              std::generic_category().message(writeError));
        return ExitSomeFailed;
    }
    // Standard output holds the icon, so the line of --verbose goes to standard error.
    if (options.verbosity == Verbosity::Verbose)
        PrintLine(stderr, safefile::ReadableName(input) + " -> standard output (" +
                              safefile::ReadableName(icon->description) + ")");
    return ExitAllWritten;
}

// Why `-o -` cannot serve this command line; empty when it can.
std::string StandardOutputRefusal(const ExtractOptions& options)
{
    if (options.all)
        return "-o - writes one icon to standard output: it excludes --all";
    if (options.files.size() > 1)
        return "-o - writes one icon to standard output: give one FILE";
    if (::isatty(STDOUT_FILENO))
        return "-o - writes the icon's bytes to standard output, which is a terminal: redirect it to a file or a pipe";
    return {};
}

std::string Extension(ExtractFormat format, GroupKindOption kind)
{
    if (format == ExtractFormat::Original)
        return kind == GroupKindOption::Cursor ? ".cur" : ".ico";
    return FormatExtension(format);
}

// Every group of every input, and their names: NAME.INDEX.EXT, NAME.cursor-INDEX.EXT. A batch over a folder meets
// far more files without groups (pictures, documents) than with: such an input is passed over, unless --own asks
// for every input to have an icon of its own. An input that cannot be read is one job that fails with the reason.
OutputPlan PlanAllGroups(const ExtractOptions& options, IconPreparer& preparer, std::vector<Job>& jobs)
{
    std::vector<GroupOutput> outputs;
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        std::vector<GroupChoice> groups = preparer.allGroups(options.files[i]);
        if (groups.empty() && !options.own && InputProblem(options.files[i]).empty()) {
            jobs.push_back({i, std::nullopt, true});
            continue;
        }
        if (groups.empty())
            groups.push_back({GroupKindOption::Icon, 0});
        for (const GroupChoice& group : groups) {
            jobs.push_back({i, group, false});
            const std::string suffix = iconread::GroupFileSuffix(
                group.kind == GroupKindOption::Cursor ? iconread::GroupKind::Cursor : iconread::GroupKind::Icon,
                static_cast<std::size_t>(group.index));
            outputs.push_back({i, suffix, Extension(options.format, group.kind)});
        }
    }
    OutputPlan named = PlanGroupOutputs(options.files, outputs, options.output);
    if (!named.usageError.empty() || named.outputs.size() == jobs.size())
        return named;
    // One entry per job, as the run looks them up; an input without groups has no output.
    OutputPlan plan{{}, std::move(named.folderToMake), {}};
    plan.outputs.reserve(jobs.size());
    auto next = named.outputs.begin();
    for (const Job& job : jobs)
        plan.outputs.push_back(job.holdsNoGroups ? PlannedOutput{} : std::move(*next++));
    return plan;
}

OutputPlan PlanEachFile(const ExtractOptions& options, IconPreparer& preparer, std::vector<Job>& jobs)
{
    std::vector<std::string> extensions;
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        jobs.push_back({i, options.group, false});
        // Only an original's extension depends on the file: a cursor file's group is a cursor.
        const GroupKindOption kind = options.format == ExtractFormat::Original
                                         ? preparer.outputGroupKind(options.files[i], options.group)
                                         : GroupKindOption::Icon;
        extensions.push_back(Extension(options.format, kind));
    }
    return PlanOutputs(options.files, options.output, extensions);
}

} // namespace

namespace {

int ExtractFiles(const ExtractOptions& options, const std::string& program, const std::string& usage,
                 IconPreparer& preparer)
{
    if (options.output == StandardOutputName) {
        if (const std::string refusal = StandardOutputRefusal(options); !refusal.empty())
            return ReportUsageError(program, refusal, usage, "--extract");
        return ExtractToStandardOutput(options, program, preparer);
    }
    std::vector<Job> jobs;
    const OutputPlan plan = options.all ? PlanAllGroups(options, preparer, jobs) : PlanEachFile(options, preparer, jobs);
    if (!plan.usageError.empty())
        return ReportUsageError(program, plan.usageError, usage, "--extract");
    ReturnFreedMemory();

    // From here on a signal ends the run the same way, however early it comes.
    const InterruptionWatch watch;
    if (!plan.folderToMake.empty() && !MakeFolder(plan.folderToMake, program))
        return ExitSomeFailed;
    if (!jobs.front().holdsNoGroups) {
        if (const std::optional<int> done = ExtractOneAlone(options, plan, program, preparer))
            return *done;
    }
    preparer.start();
    return ExtractRun(options, jobs, plan, program, preparer).run();
}

} // namespace

ExportRequest RequestFor(const ExtractOptions& options, const std::optional<GroupChoice>& group)
{
    return {options.format, options.size, group, options.own, options.verbosity == Verbosity::Verbose};
}

int RunExtract(const ExtractOptions& options, const std::string& program, const std::string& usage,
               IconPreparer& preparer)
{
    if (!options.recursive)
        return ExtractFiles(options, program, usage, preparer);
    ExtractOptions walkedOptions = options;
    WalkedFiles walked = WalkFolders(options.files);
    walkedOptions.files = std::move(walked.files);
    // A folder's files go into a folder, also when it holds one file.
    std::optional<std::string>& output = walkedOptions.output;
    if (walked.walkedAFolder && output && *output != StandardOutputName && !output->ends_with('/'))
        *output += '/';
    const bool walkedWhole = ReportWalkProblems(walked, program);
    const int status = walkedOptions.files.empty() ? ExitAllWritten : ExtractFiles(walkedOptions, program, usage, preparer);
    return walkedWhole || status != ExitAllWritten ? status : ExitSomeFailed;
}

} // namespace cli
