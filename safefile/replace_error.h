#pragma once
// The error of a file replacement: the system's reason (code()), the file asked for (path()) and, where the system's
// reason alone would mislead, what the replacement found (detail(), e.g. "the file is read-only").

#include <filesystem>
#include <string>
#include <system_error>

namespace safefile {

class ReplaceError : public std::system_error
{
public:
    ReplaceError(std::filesystem::path path, std::error_code code, std::string detail = {});

    const std::filesystem::path& path() const noexcept { return m_path; }
    // Empty when the system's reason says it all.
    const std::string& detail() const noexcept { return m_detail; }

private:
    std::filesystem::path m_path;
    std::string m_detail;
};

} // namespace safefile
