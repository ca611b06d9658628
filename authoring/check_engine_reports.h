// What the engine's own readers log while check runs them, caught instead of written to a log.
#pragma once

#include "authoring/story_words.h"
#include "diagnostics/log.h"
#include "platform/xml/markup.h"

#include <string>
#include <utility>
#include <vector>

namespace authoring::checking {

// What the engine's reporters would have written while a reader ran.
class Collector : public ReportCapture {
public:
    struct Report {
        std::string text; // the step or message as the engine names it
        std::string note; // a step's explanation, when it has one
        bool terminal = false;
        int line = 0;
        int column = 0;
    };

    Collector() : previous_(set_report_capture(this)) {}
    ~Collector() override { set_report_capture(previous_); }
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    // The document whose cursor places the reports.
    void Follow(const CMarkup* document) { document_ = document; }

    void StepFailed(const char* text, const char* note, bool terminal) override
    {
        Add(text, note != nullptr ? note : "", terminal);
    }
    void TerminalFailure(const char* text) override { Add(text, "", true); }
    void Event(const char* text) override { Add(text, "", false); }

    std::vector<Report> Take() { return std::exchange(reports_, {}); }

private:
    void Add(std::string text, std::string note, bool terminal)
    {
        // The engine's texts are 8-bit; the reports print UTF-8 and escape control characters.
        Report report{Latin1AsUtf8(text), Latin1AsUtf8(note), terminal, 0, 0};
        if (document_ != nullptr) {
            document_->ElemPosition(report.line, report.column);
        }
        reports_.push_back(std::move(report));
    }

    ReportCapture* previous_;
    const CMarkup* document_ = nullptr;
    std::vector<Report> reports_;
};

} // namespace authoring::checking
