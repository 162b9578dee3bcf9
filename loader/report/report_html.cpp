/*
 * Builds the report page as one string and writes it out in one go. The chart functions turn
 * ReportFigures into Bars or Rows, ColumnChart and RowChart draw these as SVG with the help of
 * Text, Rect and Hatch, and ReportPage joins charts and tables under their headings. Text, SvgOpen
 * and FigureRow escape what they are given; wherever else a value from the records or the
 * command's facts enters the markup, the caller passes it through Escape. The functions share no
 * state, only the pattern ids, which must differ between the charts of a page.
 */
#include "report/report_html.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cp1252.h"
#include "report/report_texts.h"
#include "report/report_time.h"

namespace {

namespace rt = report_texts;

// The texts are kept in code page 1252 while the page declares utf-8, so each one must pass
// through here first.
std::string T(const char* cp1252) { return Cp1252ToUtf8(cp1252); }

// Works byte by byte in a single pass: UTF-8 sequences go through unchanged and the & of an entity
// just added is not escaped again. An apostrophe stays as it is, so the result fits between tags
// or inside double-quoted attributes.
std::string Escape(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '&':
                escaped += "&amp;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// Also writes the SVG coordinates, which need a decimal point; printf takes that sign from the
// numeric locale.
std::string Number(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// A share of 0.9234 gives "92.3 %"; "-" keeps a missing yield apart from a real 0.0 %.
std::string Percent(const std::optional<double>& share) {
    return share ? Number(*share * 100, 1) + " %" : "-";
}

std::string SecondsText(const std::optional<double>& seconds) {
    return seconds ? Number(*seconds, 1) + " s" : "-";
}

// Fills that survive a black-and-white printer: solid black for loaded,
// hatching for failed.
constexpr char Loaded[] = "#000";
// Inline SVGs share the ids of the whole page, so each chart derives its own pattern id; url(#...)
// in a fill must name exactly that id.
std::string Hatch(const std::string& id) {
    return "<defs><pattern id=\"" + id +
           "\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
           "patternTransform=\"rotate(45)\"><rect width=\"6\" height=\"6\" fill=\"#fff\"/>"
           "<line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"6\" stroke=\"#000\" stroke-width=\"2\"/>"
           "</pattern></defs>";
}

// y is the text's baseline, not its middle, hence the small offsets callers add to line a text up
// with a bar or grid line. The text is escaped here and must arrive raw.
std::string Text(double x, double y, const std::string& text, const char* anchor = "start") {
    return "<text x=\"" + Number(x, 1) + "\" y=\"" + Number(y, 1) + "\" text-anchor=\"" + anchor +
           "\">" + Escape(text) + "</text>";
}

std::string Rect(double x, double y, double width, double height, const std::string& fill) {
    return "<rect x=\"" + Number(x, 1) + "\" y=\"" + Number(y, 1) + "\" width=\"" +
           Number(width, 1) + "\" height=\"" + Number(height, 1) + "\" fill=\"" + fill +
           "\" stroke=\"#000\"/>";
}

// The viewBox repeats the size in pixels, so that the style sheet can shrink a chart to the page's
// width without touching its coordinates.
std::string SvgOpen(const std::string& id, int width, int height, const std::string& label) {
    return "<svg id=\"" + id + "\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
           std::to_string(width) + " " + std::to_string(height) + "\" role=\"img\" aria-label=\"" +
           Escape(label) + "\">";
}

// A round step for an axis from 0 to top, about five ticks.
double AxisStep(double top) {
    // Keeps zero away from log10 and gives an empty chart a usable step.
    if (top <= 0) return 1;
    const double raw = top / 5;
    // The power of ten at or below raw. For a top of 37, raw is 7.4 and power 1; 1, 2 and 5 are
    // too small, so the step is 10. For 12, raw is 2.4 and the step 5.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (raw <= factor * power) return factor * power;
    }
    // Reached only if rounding leaves ten times the power just below raw.
    return 10 * power;
}

// Vertical bars with a y axis of counts; each bar is one or two stacked parts.
struct Bar {
    std::string label;
    double low;   // the solid part
    double high;  // the hatched part on top
};

// Draws the bars in the order given, scaled to the highest stack. An empty highName leaves the
// hatched part out of the legend; integerAxis keeps the ticks on whole counts.
std::string ColumnChart(const std::string& id, const std::string& label,
                        const std::vector<Bar>& bars, const std::string& lowName,
                        const std::string& highName, bool integerAxis) {
    const int width = 720;
    const int height = 300;
    // The bars stand between x 50 and 710 and y 30 and 240. SVG's y grows downwards, so heights
    // are subtracted from bottom; the space below holds the labels and the legend.
    const double left = 50;
    const double bottom = 240;
    const double top = 30;
    double highest = 0;
    for (const Bar& bar : bars) highest = std::max(highest, bar.low + bar.high);
    // With a highest stack of 2 the step would be 0.5; rounding it up to 1 avoids ticks at half a
    // board.
    const double step =
        integerAxis ? std::max(1.0, std::ceil(AxisStep(highest))) : AxisStep(highest);
    // The axis ends on a full step: a highest stack of 12 has step 5 and ends at 15, 14 pixels a
    // board. Without bars, or with zeros alone, it still spans one step, so scale never divides by
    // zero.
    const double axisTop = std::max(step, std::ceil(highest / step) * step);
    const double scale = (bottom - top) / axisTop;
    std::string svg = SvgOpen(id, width, height, label) + Hatch(id + "-hatch");
    // Adding up fractional steps may overshoot axisTop slightly; the half step of tolerance keeps
    // the last grid line and lets no further one in.
    for (double tick = 0; tick <= axisTop + step / 2; tick += step) {
        const double y = bottom - tick * scale;
        svg += "<line x1=\"" + Number(left, 1) + "\" y1=\"" + Number(y, 1) + "\" x2=\"" +
               Number(width - 10, 1) + "\" y2=\"" + Number(y, 1) +
               "\" stroke=\"#999\" stroke-dasharray=\"2,3\"/>";
        svg += Text(left - 6, y + 4, Number(tick, integerAxis ? 0 : 1), "end");
    }
    const double slot = bars.empty() ? 0 : (width - 10 - left) / static_cast<double>(bars.size());
    // Bars take 70 percent of their slot but stay at least 2 wide, so that they remain visible
    // when there are hundreds.
    const double barWidth = std::max(2.0, slot * 0.7);
    // Thins out the labels: 48 bars get every fourth one labelled, and fewer than 24 all of them.
    const std::size_t labelEvery = std::max<std::size_t>(1, bars.size() / 12);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const Bar& bar = bars[i];
        const double x = left + slot * static_cast<double>(i) + (slot - barWidth) / 2;
        const double lowHeight = bar.low * scale;
        const double highHeight = bar.high * scale;
        // Loaded is the solid fill here; the German word of the same name is rt::Loaded.
        if (bar.low > 0) svg += Rect(x, bottom - lowHeight, barWidth, lowHeight, Loaded);
        if (bar.high > 0) {
            // The hatched part starts where the solid one ends, so its top edge marks the sum of
            // both.
            svg += Rect(x, bottom - lowHeight - highHeight, barWidth, highHeight,
                        "url(#" + id + "-hatch)");
        }
        if (i % labelEvery == 0) svg += Text(x + barWidth / 2, bottom + 16, bar.label, "middle");
    }
    svg += "<line x1=\"" + Number(left, 1) + "\" y1=\"" + Number(bottom, 1) + "\" x2=\"" +
           Number(width - 10, 1) + "\" y2=\"" + Number(bottom, 1) + "\" stroke=\"#000\"/>";
    // The legend.
    svg += Rect(left, 270, 14, 14, Loaded) + Text(left + 20, 282, lowName);
    if (!highName.empty()) {
        svg += Rect(left + 160, 270, 14, 14, "url(#" + id + "-hatch)") +
               Text(left + 180, 282, highName);
    }
    return svg + "</svg>\n";
}

// Horizontal bars, one a row, the value written beside each.
struct Row {
    std::string label;
    double value;
    std::string valueText;
};

// Draws each row as a white frame with the bar inside it, full being the value that fills the
// frame. With full 1.0 a value of 0.85 is 340 of 400 pixels long.
std::string RowChart(const std::string& id, const std::string& label, const std::vector<Row>& rows,
                     double full, bool hatched) {
    const int width = 720;
    const double left = 220;
    const double right = 620;
    const int rowHeight = 24;
    // Without rows the height of one is kept, so the SVG is never flat.
    const int height = 20 + rowHeight * static_cast<int>(std::max<std::size_t>(rows.size(), 1));
    std::string svg = SvgOpen(id, width, height, label) + Hatch(id + "-hatch");
    const std::string fill = hatched ? "url(#" + id + "-hatch)" : std::string(Loaded);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const double y = 10 + rowHeight * static_cast<double>(i);
        // A full of 0, as OutcomeChart passes when nothing failed, must not divide.
        const double length = full > 0 ? (right - left) * rows[i].value / full : 0;
        svg += Text(left - 8, y + 15, rows[i].label, "end");
        svg += Rect(left, y + 3, right - left, 16, "#fff");
        if (length > 0) svg += Rect(left, y + 3, length, 16, fill);
        svg += Text(right + 8, y + 15, rows[i].valueText);
    }
    return svg + "</svg>\n";
}

// The map runs in order of time, but an hour without an entry gets no gap: neighbouring bars may
// lie hours apart.
std::string PerHourChart(const ReportFigures& figures) {
    std::vector<Bar> bars;
    for (const auto& [hour, counts] : figures.perHour) {
        // "08:00" under the bar; the day stands in the table below.
        const std::string text = HourText(hour);
        bars.push_back({text.substr(11, 5), static_cast<double>(counts.loaded),
                        static_cast<double>(counts.failed)});
    }
    return ColumnChart("per-hour", T(rt::PerHour), bars, T(rt::Loaded), T(rt::Failed), true);
}

// Draws the first group alone; the others appear in GroupTables. A missing yield has an empty bar
// with "-" beside it, where a yield of zero says "0.0 %".
std::string YieldChart(const Report& report) {
    std::vector<Row> rows;
    if (report.groups.empty()) {
        rows.push_back({T(rt::Everything), report.all.firstPassYield.value_or(0),
                        Percent(report.all.firstPassYield)});
    } else {
        const GroupFigures& group = report.groups.front();
        for (const auto& [value, figures] : group.values) {
            rows.push_back({value.empty() ? T(rt::WithoutValue) : value,
                            figures.firstPassYield.value_or(0), Percent(figures.firstPassYield)});
        }
    }
    return RowChart("yield-per-group", T(rt::YieldPerGroup), rows, 1.0, false);
}

// Counts the boards in bins of equal, round width, each labelled with its lower edge.
// sortedSeconds must be ascending, since its last element is taken as the highest.
std::string TimeChart(const ReportFigures& figures) {
    const std::vector<double>& seconds = figures.sortedSeconds;
    std::vector<Bar> bars;
    if (!seconds.empty()) {
        const double highest = seconds.back();
        constexpr int Bins = 12;
        // AxisStep divides by 5, so this asks for a round width of at least a twelfth of the
        // highest time. 30 seconds give 2.5, rounded up to 5.
        const double width = highest > 0 ? AxisStep(highest * 5 / Bins) : 1;
        // The extra bin takes the highest value itself: 30 at width 5 falls into the seventh bin,
        // labelled 30.
        const int bins = std::max(1, static_cast<int>(std::floor(highest / width)) + 1);
        std::vector<int> counts(static_cast<std::size_t>(bins), 0);
        for (const double value : seconds) {
            const int bin = std::min(bins - 1, static_cast<int>(std::floor(value / width)));
            counts[static_cast<std::size_t>(bin)] += 1;
        }
        // Enough decimals to tell the edges apart: widths of 0.5 need one, 0.05 two.
        const int decimals = width < 1 ? (width < 0.1 ? 2 : 1) : 0;
        for (int i = 0; i < bins; ++i) {
            bars.push_back({Number(i * width, decimals),
                            static_cast<double>(counts[static_cast<std::size_t>(i)]), 0});
        }
    }
    return ColumnChart("time-distribution", T(rt::TimeDistribution), bars,
                       T(rt::Boards) + " (" + T(rt::Seconds) + ")", "", true);
}

// Scales the bars to the most frequent failure, not to all boards: counts of 10 and 4 draw 400 and
// 160 pixels. Success is skipped before most is taken, or it would dwarf the rest.
std::string OutcomeChart(const ReportFigures& figures) {
    std::vector<Row> rows;
    double most = 0;
    for (const auto& [outcome, count] : figures.byOutcome) {
        if (outcome == "success") continue;
        rows.push_back({outcome, static_cast<double>(count), std::to_string(count)});
        most = std::max(most, static_cast<double>(count));
    }
    return RowChart("failures-by-outcome", T(rt::ByOutcome), rows, most, true);
}

std::string FigureRow(const std::string& label, const std::string& value) {
    return "<tr><th>" + Escape(label) + "</th><td>" + Escape(value) + "</td></tr>\n";
}

// notRecords comes from the page's facts, because a line that is no record is in none of the
// figures.
std::string FiguresTable(const ReportFigures& figures, int notRecords) {
    std::string html = "<table class=\"figures\">\n";
    html += FigureRow(T(rt::Boards), std::to_string(figures.boards));
    html += FigureRow(T(rt::Serials), std::to_string(figures.serials));
    html += FigureRow(T(rt::Loaded), std::to_string(figures.loaded));
    html += FigureRow(T(rt::Failed), std::to_string(figures.failed));
    html += FigureRow(T(rt::FirstPassYield), Percent(figures.firstPassYield));
    html += FigureRow(T(rt::Median), SecondsText(figures.medianSeconds));
    html += FigureRow(T(rt::P95), SecondsText(figures.p95Seconds));
    html += FigureRow(T(rt::NotRecords), std::to_string(notRecords));
    return html + "</table>\n";
}

// Carries the full date that the chart's labels leave out. HourText yields only digits, "-", ":",
// "T" and "Z", so nothing needs escaping.
std::string HourTable(const ReportFigures& figures) {
    std::string html = "<table><tr><th>" + T(rt::Hour) + "</th><th>" + T(rt::Loaded) + "</th><th>" +
                       T(rt::Failed) + "</th></tr>\n";
    for (const auto& [hour, counts] : figures.perHour) {
        html += "<tr><td>" + HourText(hour) + "</td><td>" + std::to_string(counts.loaded) +
                "</td><td>" + std::to_string(counts.failed) + "</td></tr>\n";
    }
    return html + "</table>\n";
}

std::string LineTable(const ReportFigures& figures) {
    std::string html =
        "<table><tr><th>" + T(rt::Line) + "</th><th>" + T(rt::Count) + "</th></tr>\n";
    for (const auto& [line, count] : figures.failedLines) {
        html += "<tr><td>" + std::to_string(line) + "</td><td>" + std::to_string(count) +
                "</td></tr>\n";
    }
    return html + "</table>\n";
}

// One table for each grouping key, in the report's order. Keys and values may hold markup
// characters and are escaped; the headings are fixed texts.
std::string GroupTables(const Report& report) {
    std::string html;
    for (const GroupFigures& group : report.groups) {
        html += "<h3>" + Escape(group.key) + "</h3>\n<table><tr><th>" + T(rt::Group) + "</th><th>" +
                T(rt::Boards) + "</th><th>" + T(rt::Loaded) + "</th><th>" + T(rt::Failed) +
                "</th><th>" + T(rt::FirstPassYield) + "</th><th>" + T(rt::Median) + "</th></tr>\n";
        for (const auto& [value, figures] : group.values) {
            html += "<tr><td>" + Escape(value.empty() ? T(rt::WithoutValue) : value) + "</td><td>" +
                    std::to_string(figures.boards) + "</td><td>" + std::to_string(figures.loaded) +
                    "</td><td>" + std::to_string(figures.failed) + "</td><td>" +
                    Percent(figures.firstPassYield) + "</td><td>" +
                    SecondsText(figures.medianSeconds) + "</td></tr>\n";
        }
        html += "</table>\n";
    }
    return html;
}

// The rule for td must stay behind the one for th and td, as the later of two equally specific
// rules wins: figures stand right, headings left.
constexpr char Style[] =
    "body{font-family:'DejaVu Sans',Arial,sans-serif;color:#000;background:#fff;"
    "margin:1.5em;max-width:60em}"
    "h1{font-size:1.5em}h2{font-size:1.2em;margin-top:1.5em;border-bottom:1px solid #000}"
    "table{border-collapse:collapse;margin:.5em 0}"
    "th,td{border:1px solid #000;padding:.2em .6em;text-align:left}"
    "td{text-align:right}svg{display:block;max-width:100%;height:auto}"
    "svg text{font-size:12px;fill:#000}"
    "@media print{body{margin:0}h2{break-after:avoid}svg,table{break-inside:avoid}}";

// Puts the sections together in reading order. Charts and the hour table appear even without
// boards, as they cope with empty figures; the tables by line and by group and the notes appear
// only with content.
std::string ReportPage(const Report& report, const ReportPageFacts& facts) {
    const ReportFigures& all = report.all;
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
        T(rt::Title) + "</title>\n<style>" + Style + "</style>\n</head>\n<body>\n<h1>" +
        T(rt::Title) + "</h1>\n<p>" + T(rt::Logs) + ": ";
    for (std::size_t i = 0; i < facts.logs.size(); ++i) {
        html += (i ? ", " : "") + Escape(facts.logs[i]);
    }
    // One limit is enough to show the period; the side not given stays blank beside the dash.
    if (!facts.since.empty() || !facts.until.empty()) {
        html +=
            "<br>" + T(rt::Period) + ": " + Escape(facts.since) + " &ndash; " + Escape(facts.until);
    }
    html += "</p>\n<h2>" + T(rt::Figures) + "</h2>\n" + FiguresTable(all, facts.notRecords);
    if (all.boards == 0) html += "<p>" + T(rt::NoBoards) + "</p>\n";
    html += "<h2>" + T(rt::PerHour) + "</h2>\n" + PerHourChart(all) + HourTable(all);
    html += "<h2>" + T(rt::YieldPerGroup) + "</h2>\n" + YieldChart(report);
    html += "<h2>" + T(rt::TimeDistribution) + "</h2>\n" + TimeChart(all);
    html += "<h2>" + T(rt::ByOutcome) + "</h2>\n" + OutcomeChart(all);
    if (!all.failedLines.empty()) html += "<h2>" + T(rt::ByLine) + "</h2>\n" + LineTable(all);
    if (!report.groups.empty()) html += "<h2>" + T(rt::Groups) + "</h2>\n" + GroupTables(report);
    if (!facts.notes.empty()) {
        html += "<h2>" + T(rt::NotRecords) + "</h2>\n<ul>\n";
        for (const std::string& note : facts.notes) html += "<li>" + Escape(note) + "</li>\n";
        html += "</ul>\n";
    }
    return html + "</body>\n</html>\n";
}

}  // namespace

// Replaces a file already at path. The page is complete in memory before the file is opened, but a
// failed write can leave a part of it behind.
bool WriteReportPage(const std::string& path, const Report& report, const ReportPageFacts& facts) {
    const std::string page = ReportPage(report, facts);
    // Binary mode keeps the line ends as they are on Windows too.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(page.data(), 1, page.size(), file) == page.size();
    // fclose comes first so that the file is closed even after a short write. Its result counts as
    // well, because buffered data may fail to reach the disk only then.
    return std::fclose(file) == 0 && written;
}
