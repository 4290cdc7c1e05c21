#include "cli/output_names.h"

#include <set>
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

fs::path AbsoluteNormal(const fs::path& path)
{
    std::error_code ignored;
    const fs::path absolute = fs::absolute(path, ignored);
    return (ignored ? path : absolute).lexically_normal();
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
    explicit Inputs(const std::vector<std::string>& inputs)
    {
        for (const std::string& input : inputs) {
            m_paths.insert(AbsoluteNormal(input).string());
            if (const std::optional<FileIdentity> identity = IdentityOf(input))
                m_identities.insert(*identity);
        }
    }

    bool contains(const fs::path& candidate) const
    {
        if (m_paths.contains(AbsoluteNormal(candidate).string()))
            return true;
        const std::optional<FileIdentity> identity = IdentityOf(candidate);
        return identity && m_identities.contains(*identity);
    }

private:
    std::unordered_set<std::string> m_paths;
    std::set<FileIdentity> m_identities;
};

// "report.pdf" -> ("report", ".pdf"); a leading dot starts no extension (".bashrc" has none).
std::pair<std::string, std::string> SplitExtension(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

std::string NumberedName(const std::string& inputName, int number, const std::string& formatExtension)
{
    if (number == 1)
        return inputName + formatExtension;
    const auto [stem, extension] = SplitExtension(inputName);
    return stem + " (" + std::to_string(number) + ")" + extension + formatExtension;
}

class FolderNames
{
public:
    FolderNames(fs::path folder, std::string extension, const Inputs& inputs)
        : m_folder(std::move(folder)), m_extension(std::move(extension)), m_inputs(inputs)
    {
    }

    fs::path take(const std::string& inputName)
    {
        for (int number = 1;; ++number) {
            const std::string candidate = NumberedName(inputName, number, m_extension);
            const fs::path path = m_folder / candidate;
            if (m_taken.contains(candidate) || m_inputs.contains(path))
                continue;
            m_taken.insert(candidate);
            return path;
        }
    }

private:
    fs::path m_folder;
    std::string m_extension;
    const Inputs& m_inputs;
    std::unordered_set<std::string> m_taken;
};

} // namespace

std::string InputName(const std::string& input)
{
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
    OutputPlan plan;
    const Inputs known(inputs);
    const bool outputIsFolder =
        !output || inputs.size() > 1 || IsExistingFolder(*output) || output->ends_with('/');

    if (!outputIsFolder) {
        PlannedOutput single{fs::path(*output), {}};
        if (known.contains(single.path))
            single.refusal = "the output " + *output + " is the input itself";
        plan.outputs.push_back(std::move(single));
        return plan;
    }

    const fs::path folder = output ? fs::path(*output) : fs::path(".");
    std::error_code statusError;
    const fs::file_status status = fs::status(folder, statusError);
    if (fs::exists(status) && !fs::is_directory(status)) {
        plan.usageError = "-o " + *output + " must be a folder for several files";
        return plan;
    }
    if (!fs::exists(status))
        plan.folderToMake = folder;

    FolderNames names(output ? folder : fs::path(), extension, known);
    plan.outputs.reserve(inputs.size());
    for (const std::string& input : inputs)
        plan.outputs.push_back({names.take(InputName(input)), {}});
    return plan;
}

} // namespace cli
