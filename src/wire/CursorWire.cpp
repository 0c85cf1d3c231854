/*
 * Builds cursor messages by appending text, with std::to_chars for the fractional numbers so that
 * the decimal separator stays a point. The encodeCursor functions give a fragment without braces,
 * which cursorMessageNotDrawn can wrap into a whole message. The throttle at the end decides
 * whether an off-display report is due, from the last one recorded.
 */
#include "wire/CursorWire.h"

#include <charconv>
#include <cmath>

namespace velkora {
namespace {

// printf's "%.4f" without the locale.
void appendFixed4(std::string& out, double value) {
    // The largest double has 309 digits before the point; with a sign, the point and four decimals
    // that makes 315 characters, so a finite value fits and result.ec needs no check.
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    out.append(buffer, result.ptr);
}

// printf's "%.6g" without the locale.
void appendGeneral6(std::string& out, double value) {
    // Six significant digits with sign and exponent stay far below 64 characters: 1234567 becomes
    // 1.23457e+06, which is still a JSON number.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    out.append(buffer, result.ptr);
}

void appendPosition(std::string& out, double x, double y) {
    out += "\"x\":";
    appendFixed4(out, x);
    out += ",\"y\":";
    appendFixed4(out, y);
}

}  // namespace

// 0.12346 is scaled to 1234.6, rounded to 1235 and returned as 0.1235.
double roundCursorCoordinate(double value) { return std::round(value * 10000.0) / 10000.0; }

std::string encodeCursorOnDisplay(double x, double y, std::optional<CursorReentryPoint> relative) {
    std::string piece;
    appendPosition(piece, x, y);
    piece += ",\"why\":\"display\"";
    if (relative) {
        piece += ",\"rx\":";
        appendFixed4(piece, relative->rx);
        piece += ",\"ry\":";
        appendFixed4(piece, relative->ry);
    }
    return piece;
}

std::string encodeCursorInPane(double x, double y, double px, double py, double pw, double ph) {
    std::string piece;
    appendPosition(piece, x, y);
    piece += ",\"why\":\"pane\",\"px\":";
    appendFixed4(piece, px);
    piece += ",\"py\":";
    appendFixed4(piece, py);
    piece += ",\"pw\":";
    appendFixed4(piece, pw);
    piece += ",\"ph\":";
    appendFixed4(piece, ph);
    return piece;
}

std::string cursorMessageOnDisplay(double x, double y, uint64_t sequence) {
    std::string message = "{\"type\":\"cursor\",";
    appendPosition(message, x, y);
    message += ",\"v\":1,\"s\":" + std::to_string(sequence) + "}";
    return message;
}

std::string cursorMessageOverPane(double x, double y, double kx, double ky, int r, uint64_t sequence) {
    std::string message = "{\"type\":\"cursor\",";
    appendPosition(message, x, y);
    message += ",\"v\":1,\"kx\":";
    appendGeneral6(message, kx);
    message += ",\"ky\":";
    appendGeneral6(message, ky);
    message += ",\"r\":" + std::to_string(r) + ",\"s\":" + std::to_string(sequence) + "}";
    return message;
}

// The comma goes in with the piece, so an empty piece leaves no stray one: sequence 7 then gives
// {"type":"cursor","v":0,"s":7}.
std::string cursorMessageNotDrawn(const std::string& piece, uint64_t sequence) {
    std::string message = "{\"type\":\"cursor\",\"v\":0,";
    if (!piece.empty()) message += piece + ",";
    message += "\"s\":" + std::to_string(sequence) + "}";
    return message;
}

// Decides without recording: the caller has to call reported() after sending, or `last` stays old
// and the limit does not hold.
bool OffDisplayCursorReports::shouldReport(CursorWirePosition position, double now, bool previousWasOnDisplay) const {
    if (previousWasOnDisplay || !last) return true;
    // With the last report at 10.00 s, a new position is refused at 10.02 and accepted at 10.04.
    // Positions are compared exactly, so jitter below four decimals counts as movement unless they
    // were rounded first.
    return position != last->wire && now - last->at >= kMinimumInterval;
}

}  // namespace velkora
