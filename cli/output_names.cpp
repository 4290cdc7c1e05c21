#include "cli/output_names.h"

#include "safefile/numbered_name.h"
#include "safefile/readable_name.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unordered_set>
#include <utility>

namespace cli {
namespace {

namespace fs = std::filesystem;

// The name a folder "/" would have: it has no last component of its own.
constexpr const char* RootName = "root";

struct FileIdentity
{
    dev_t device;
    ino_t inode;
    friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

std::optional<FileIdentity> IdentityOf(const fs::path& path)
{
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino};
}

// True when lexically_normal() would give `path` back: no "." or ".." component and no doubled slash. Most paths
// on a command line are, and the check costs far less than splitting each into components, for ten thousand inputs.
bool IsLexicallyNormal(std::string_view path)
{
    if (path.empty() || path.find("//") != std::string_view::npos)
        return false;
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view component = path.substr(start, end - start);
        if (component == "." || component == "..")
            return false;
        start = end + 1;
    }
    return true;
}

// Relative paths are taken from `workingFolder` (the current folder, asked once rather than for every path).
std::string AbsoluteNormal(const fs::path& path, const fs::path& workingFolder)
{
    const bool relative = !path.is_absolute() && !workingFolder.empty();
    std::string joined = relative ? workingFolder.string() + "/" + path.string() : path.string();
    if (IsLexicallyNormal(joined))
        return joined;
    return fs::path(std::move(joined)).lexically_normal().string();
}

fs::path CurrentFolder()
{
    std::error_code ignored;
    return fs::current_path(ignored);
}

// `folder` + a name, as `folder / name` would spell it, without splitting the result into components.
std::string InFolder(std::string folder, const std::string& name)
{
    if (!folder.empty() && !folder.ends_with('/'))
        folder += '/';
    return folder + name;
}

bool IsExistingFolder(const fs::path& path)
{
    std::error_code ignored;
    return fs::is_directory(path, ignored);
}

// The inputs by path and, for those that exist, by identity: an output is never any of them, also not through
// another name or a link (a replaced link's target would be written).
class Inputs
{
public:
    Inputs(const std::vector<std::string>& inputs, fs::path workingFolder) : m_workingFolder(std::move(workingFolder))
    {
        m_paths.reserve(inputs.size());
        for (const std::string& input : inputs) {
            m_paths.insert(AbsoluteNormal(input, m_workingFolder));
            if (const std::optional<FileIdentity> identity = IdentityOf(input))
                m_identities.insert(*identity);
        }
    }

    const fs::path& workingFolder() const { return m_workingFolder; }

    bool contains(const fs::path& candidate) const
    {
        return contains(AbsoluteNormal(candidate, m_workingFolder), candidate);
    }

    // `absoluteNormal`: the candidate as AbsoluteNormal() gives it.
    bool contains(const std::string& absoluteNormal, const fs::path& candidate) const
    {
        if (m_paths.contains(absoluteNormal))
            return true;
        const std::optional<FileIdentity> identity = IdentityOf(candidate);
        return identity && m_identities.contains(*identity);
    }

private:
    fs::path m_workingFolder;
    std::unordered_set<std::string> m_paths;
    std::set<FileIdentity> m_identities;
};

// The names taken in one folder. An icon's name is a single path component (InputName() never gives "." or ".."),
// so its full path is the folder's plus the name, for the output as for the comparison with the inputs.
class FolderNames
{
public:
    FolderNames(const fs::path& folder, const Inputs& inputs)
        : m_folder(folder.string()), m_absoluteFolder(AbsoluteNormal(folder, inputs.workingFolder())),
          m_inputs(inputs)
    {
    }

    std::string take(const std::string& inputName, const std::string& extension)
    {
        for (int number = 1;; ++number) {
            // "report (2).pdf.ico": the input's name numbered before its own extension, then the format's.
            std::string candidate = safefile::NumberedName(inputName, number) + extension;
            std::string path = InFolder(m_folder, candidate);
            if (m_taken.contains(candidate) || m_inputs.contains(InFolder(m_absoluteFolder, candidate), path))
                continue;
            m_taken.insert(std::move(candidate));
            return path;
        }
    }

private:
    std::string m_folder;         // as given; empty for the current folder
    std::string m_absoluteFolder; // as AbsoluteNormal() gives it
    const Inputs& m_inputs;
    std::unordered_set<std::string> m_taken;
};

} // namespace

std::string InputName(const std::string& input)
{
    // The last component, unless normalising could change it.
    const std::string_view last = std::string_view(input).substr(input.rfind('/') + 1);
    if (!last.empty() && last != "." && last != "..")
        return std::string(last);
    fs::path path = fs::path(input).lexically_normal();
    if (!path.has_filename() && path.has_parent_path() && path != path.root_path())
        path = path.parent_path(); // "photos/" names the folder photos
    std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") {
        std::error_code ignored;
        name = fs::weakly_canonical(fs::absolute(input, ignored), ignored).filename().string();
    }
    if (name.empty())
        name = RootName;
    return name;
}

OutputPlan PlanOutputs(const std::vector<std::string>& inputs, const std::optional<std::string>& output,
                       const std::string& extension)
{
    return PlanOutputs(inputs, output, std::vector<std::string>(inputs.size(), extension));
}

OutputPlan PlanOutputs(const std::vector<std::string>& inputs, const std::optional<std::string>& output,
                       const std::vector<std::string>& extensions)
{
    OutputPlan plan;
    const Inputs known(inputs, CurrentFolder());
    const bool outputIsFolder =
        !output || inputs.size() > 1 || IsExistingFolder(*output) || output->ends_with('/');

    if (!outputIsFolder) {
        PlannedOutput single{*output, {}};
        if (known.contains(fs::path(single.path)))
            single.refusal = "the output " + safefile::ReadableName(*output) + " is the input itself";
        plan.outputs.push_back(std::move(single));
        return plan;
    }

    const fs::path folder = output ? fs::path(*output) : fs::path(".");
    std::error_code statusError;
    const fs::file_status status = fs::status(folder, statusError);
    if (fs::exists(status) && !fs::is_directory(status)) {
        plan.usageError = "-o " + safefile::ReadableName(*output) + " must be a folder for several files";
        return plan;
    }
    if (!fs::exists(status))
        plan.folderToMake = folder;

    FolderNames names(output ? folder : fs::path(), known);
    plan.outputs.reserve(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i)
        plan.outputs.push_back({names.take(InputName(inputs[i]), extensions[i]), {}});
    return plan;
}

OutputPlan PlanGroupOutputs(const std::vector<std::string>& inputs, const std::vector<GroupOutput>& outputs,
                            const std::optional<std::string>& output)
{
    OutputPlan plan;
    const Inputs known(inputs, CurrentFolder());
    const fs::path folder = output ? fs::path(*output) : fs::path(".");
    std::error_code statusError;
    const fs::file_status status = fs::status(folder, statusError);
    if (fs::exists(status) && !fs::is_directory(status)) {
        plan.usageError = "-o " + *output + " must be a folder for --all";
        return plan;
    }
    if (!fs::exists(status))
        plan.folderToMake = folder;
    FolderNames names(output ? folder : fs::path(), known);
    plan.outputs.reserve(outputs.size());
    for (const GroupOutput& wanted : outputs)
        plan.outputs.push_back({names.take(InputName(inputs[wanted.input]) + wanted.suffix, wanted.extension), {}});
    return plan;
}

} // namespace cli
