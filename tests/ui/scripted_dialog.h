// A file dialog answered from a script instead of by a person: each request takes the next scripted answer (a
// path, or Cancel) and is recorded, as is every refusal shown to the user.
#pragma once

#include "ui/common_dialog.h"

#include <deque>
#include <vector>

namespace testing_ui {

class ScriptedFileDialog final : public ui::FileDialogBackend
{
  public:
    // The next dialog returns `path`; `filter` is the 0-based filter shown, by default the one the request selects.
    ScriptedFileDialog& answer(const QString& path, std::optional<int> filter = std::nullopt)
    {
        m_script.push_back(Step{path, filter});
        return *this;
    }
    // The next dialog is cancelled. A dialog shown with nothing left in the script is cancelled too.
    ScriptedFileDialog& cancel()
    {
        m_script.push_back(std::nullopt);
        return *this;
    }

    const std::vector<ui::DialogRequest>& requests() const { return m_requests; }
    const QStringList& refusals() const { return m_refusals; }
    qsizetype unansweredCount() const { return static_cast<qsizetype>(m_script.size()); }

    std::optional<ui::DialogAnswer> open(const ui::DialogRequest& request) override { return next(request); }
    std::optional<ui::DialogAnswer> save(const ui::DialogRequest& request) override { return next(request); }
    void refuse(const ui::DialogRequest&, const QString& message) override { m_refusals << message; }

  private:
    struct Step
    {
        QString path;
        std::optional<int> filter;
    };

    std::optional<ui::DialogAnswer> next(const ui::DialogRequest& request)
    {
        m_requests.push_back(request);
        if (m_script.empty())
            return std::nullopt;
        const std::optional<Step> step = m_script.front();
        m_script.pop_front();
        if (!step)
            return std::nullopt;
        return ui::DialogAnswer{step->path, step->filter.value_or(request.selectedFilter)};
    }

    std::deque<std::optional<Step>> m_script;
    std::vector<ui::DialogRequest> m_requests;
    QStringList m_refusals;
};

} // namespace testing_ui
