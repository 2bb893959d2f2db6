// The picture of tarnel-classify, drawn with cairo.
//
// Layout, top to bottom, all panels sharing one time axis: a title line with
// the class colours; a strip naming each block's leading background class; the
// waveform; two rows of per-frame activity (the engine's speech decision and
// getFrameVad); the per-frame levels in dBFS; the time axis. Speech segments are
// shaded across every panel, block boundaries are thin vertical lines.
#include "picture.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace tarnel::tools {
namespace {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

struct Rgb {
  double r, g, b;
};

// Class colours, distinct on white and in grey print; the palette repeats
// after eight classes.
constexpr Rgb kPalette[] = {{0.85, 0.37, 0.01}, {0.46, 0.44, 0.70}, {0.11, 0.62, 0.47}, {0.91, 0.16, 0.54},
                            {0.40, 0.65, 0.12}, {0.90, 0.67, 0.01}, {0.65, 0.46, 0.11}, {0.20, 0.20, 0.20}};
constexpr Rgb kInk{0.15, 0.15, 0.15};
constexpr Rgb kGrid{0.82, 0.82, 0.82};
constexpr Rgb kSpeechShade{0.80, 0.92, 0.80};
constexpr Rgb kWave{0.20, 0.35, 0.60};
constexpr Rgb kSpeechRow{0.15, 0.55, 0.20};
constexpr Rgb kVadRow{0.45, 0.45, 0.45};
constexpr Rgb kLevel{0.55, 0.15, 0.15};

Rgb classColour(int k) { return kPalette[static_cast<std::size_t>(k) % std::size(kPalette)]; }

void setColour(cairo_t* cr, Rgb c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

std::string format(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

// Text with its left edge at x (or its right edge with alignRight) and its
// vertical middle at y.
void text(cairo_t* cr, const std::string& s, double x, double y, bool alignRight = false) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  cairo_move_to(cr, alignRight ? x - e.x_advance : x, y - e.y_bearing - e.height / 2.0);
  cairo_show_text(cr, s.c_str());
}

double textWidth(cairo_t* cr, const std::string& s) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  return e.x_advance;
}

// A tick step of 1, 2 or 5 times a power of ten giving at most maxTicks ticks over span.
double tickStep(double span, int maxTicks) {
  const double raw = span / std::max(1, maxTicks);
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * p >= raw) return m * p;
  return 10.0 * p;
}

struct Box {
  double x, y, w, h;
};

class Plot {
 public:
  Plot(cairo_t* cr, double x0, double x1, double seconds) : cr_(cr), x0_(x0), x1_(x1), seconds_(seconds) {}

  double x(double t) const { return x0_ + (x1_ - x0_) * t / seconds_; }
  double xFrame(int64_t f) const { return x(static_cast<double>(f) * kFrameSeconds); }

  // Light shading of the speech segments and the block boundaries over a panel.
  void background(const Box& b, const Classification& c, const std::vector<Segment>& segments) const {
    setColour(cr_, kSpeechShade);
    for (const Segment& s : segments) {
      cairo_rectangle(cr_, xFrame(s.firstFrame), b.y, xFrame(s.endFrame) - xFrame(s.firstFrame), b.h);
      cairo_fill(cr_);
    }
    setColour(cr_, kGrid);
    cairo_set_line_width(cr_, 1.0);
    for (const BlockReport& r : c.blocks) {
      const double bx = std::round(xFrame(r.firstFrame)) + 0.5;
      cairo_move_to(cr_, bx, b.y);
      cairo_line_to(cr_, bx, b.y + b.h);
    }
    cairo_stroke(cr_);
  }

  void frame(const Box& b) const {
    setColour(cr_, kInk);
    cairo_set_line_width(cr_, 1.0);
    cairo_rectangle(cr_, std::round(b.x) + 0.5, std::round(b.y) + 0.5, std::round(b.w), std::round(b.h));
    cairo_stroke(cr_);
  }

 private:
  cairo_t* cr_;
  double x0_, x1_, seconds_;
};

void drawClassStrip(cairo_t* cr, const Plot& p, const Box& b, const Classification& c) {
  cairo_set_font_size(cr, 12.0);
  for (const BlockReport& r : c.blocks) {
    const int k = r.leadingClass();
    const double bx = p.xFrame(r.firstFrame), bw = p.xFrame(r.firstFrame + r.frames) - bx;
    if (k < 0) {
      setColour(cr, kGrid, 0.5);
    } else {
      setColour(cr, classColour(k), 0.85);
    }
    cairo_rectangle(cr, bx + 1, b.y, bw - 2, b.h);
    cairo_fill(cr);
    const std::string name = k < 0 ? "-" : c.classNames[static_cast<std::size_t>(k)];
    // Names that do not fit their block are left out; the colour still says it.
    if (textWidth(cr, name) + 4 <= bw - 2) {
      setColour(cr, k < 0 ? kInk : Rgb{1, 1, 1});
      text(cr, name, bx + (bw - textWidth(cr, name)) / 2.0, b.y + b.h / 2.0);
    }
  }
}

void drawWaveform(cairo_t* cr, const Plot& p, const Box& b, const PictureData& d) {
  int peak = 1;
  for (std::size_t f = 0; f < d.frameMin.size(); ++f)
    peak = std::max({peak, std::abs(static_cast<int>(d.frameMin[f])), std::abs(static_cast<int>(d.frameMax[f]))});
  const double mid = b.y + b.h / 2.0, half = b.h / 2.0 - 2.0;
  setColour(cr, kWave);
  cairo_set_line_width(cr, 1.0);
  const std::size_t frames = d.frameMin.size();
  // One vertical stroke per pixel column, from the lowest to the highest
  // sample of the frames under it (at least the one frame it lies in).
  for (int col = 0; col < static_cast<int>(b.w); ++col) {
    const std::size_t f0 = static_cast<std::size_t>(static_cast<double>(frames) * col / b.w);
    const std::size_t f1 =
        std::min(frames, std::max(f0 + 1, static_cast<std::size_t>(static_cast<double>(frames) * (col + 1) / b.w)));
    if (f0 >= frames) break;
    const int lo = *std::min_element(d.frameMin.begin() + static_cast<std::ptrdiff_t>(f0),
                                     d.frameMin.begin() + static_cast<std::ptrdiff_t>(f1));
    const int hi = *std::max_element(d.frameMax.begin() + static_cast<std::ptrdiff_t>(f0),
                                     d.frameMax.begin() + static_cast<std::ptrdiff_t>(f1));
    const double x = b.x + col + 0.5;
    cairo_move_to(cr, x, mid - half * hi / peak - 0.5);
    cairo_line_to(cr, x, mid - half * lo / peak + 0.5);
  }
  cairo_stroke(cr);
  (void)p;
  setColour(cr, kInk);
  cairo_set_font_size(cr, 11.0);
  text(cr, "waveform", b.x - 6, b.y + 10, true);
  text(cr, format("peak %.0f dBFS", 20.0 * std::log10(peak / 32768.0)), b.x - 6, b.y + 26, true);
}

void drawActivityRow(cairo_t* cr, const Plot& p, const Box& b, const std::vector<int32_t>& series, Rgb colour,
                     const std::string& label) {
  setColour(cr, colour);
  // Runs that meet within a pixel become one rectangle, so a long recording
  // with many short runs gives a path of at most one rectangle per pixel
  // column, not one per run.
  double open0 = 0.0, open1 = -1.0;
  const auto emit = [&] {
    if (open1 >= open0) cairo_rectangle(cr, open0, b.y + 3, std::max(1.0, open1 - open0), b.h - 6);
  };
  for (std::size_t f = 0; f < series.size();) {
    if (series[f] == 0) {
      ++f;
      continue;
    }
    std::size_t e = f;
    while (e < series.size() && series[e] != 0) ++e;
    const double x0 = p.xFrame(static_cast<int64_t>(f)), x1 = std::max(x0 + 1.0, p.xFrame(static_cast<int64_t>(e)));
    if (open1 >= open0 && x0 <= open1 + 1.0) {
      open1 = x1;
    } else {
      emit();
      open0 = x0;
      open1 = x1;
    }
    f = e;
  }
  emit();
  cairo_fill(cr);
  setColour(cr, kInk);
  cairo_set_font_size(cr, 11.0);
  text(cr, label, b.x - 6, b.y + b.h / 2.0, true);
}

void drawLevels(cairo_t* cr, const Plot& p, const Box& b, const std::vector<float>& levels) {
  double top = -std::numeric_limits<double>::infinity();
  for (float v : levels)
    if (std::isfinite(v)) top = std::max(top, static_cast<double>(v));
  if (!std::isfinite(top)) top = 0.0;
  // A 70 dB window below the loudest frame, on 10 dB lines: quieter frames
  // (digital silence is minus infinity) sit on the floor.
  const double hi = std::ceil(top / 10.0) * 10.0, lo = hi - 70.0;
  const auto y = [&](double db) { return b.y + b.h * (hi - std::clamp(db, lo, hi)) / (hi - lo); };
  cairo_set_font_size(cr, 11.0);
  cairo_set_line_width(cr, 1.0);
  for (double db = lo; db <= hi + 1e-9; db += 10.0) {
    setColour(cr, kGrid);
    cairo_move_to(cr, b.x, std::round(y(db)) + 0.5);
    cairo_line_to(cr, b.x + b.w, std::round(y(db)) + 0.5);
    cairo_stroke(cr);
    setColour(cr, kInk);
    text(cr, format("%.0f", db), b.x - 6, y(db), true);
  }
  setColour(cr, kLevel);
  cairo_set_line_width(cr, 1.2);
  // One point per frame while frames are wider than a pixel; beyond that the
  // loudest frame of each pixel column, so the path stays as long as the
  // picture is wide however long the recording.
  const bool perColumn = static_cast<double>(levels.size()) > b.w;
  bool first = true;
  long column = -1;
  double columnMax = lo;
  const auto point = [&](double x, double v) {
    if (first) cairo_move_to(cr, x, y(v));
    else cairo_line_to(cr, x, y(v));
    first = false;
  };
  for (std::size_t f = 0; f < levels.size(); ++f) {
    const double v = std::isfinite(levels[f]) ? levels[f] : lo;
    const double x = (p.xFrame(static_cast<int64_t>(f)) + p.xFrame(static_cast<int64_t>(f + 1))) / 2.0;
    if (!perColumn) {
      point(x, v);
      continue;
    }
    const long col = static_cast<long>(x - b.x);
    if (col != column && column >= 0) point(b.x + static_cast<double>(column) + 0.5, columnMax);
    if (col != column) columnMax = lo;
    column = col;
    columnMax = std::max(columnMax, v);
  }
  if (perColumn && column >= 0) point(b.x + static_cast<double>(column) + 0.5, columnMax);
  cairo_stroke(cr);
  setColour(cr, kInk);
  cairo_save(cr);
  cairo_translate(cr, b.x - 44, b.y + b.h / 2.0);
  cairo_rotate(cr, -M_PI / 2.0);
  const std::string label = "frame level, dBFS";
  text(cr, label, -textWidth(cr, label) / 2.0, 0.0);
  cairo_restore(cr);
}

void drawTimeAxis(cairo_t* cr, const Plot& p, const Box& plotArea, double seconds) {
  const double step = tickStep(seconds, static_cast<int>(plotArea.w / 70.0));
  cairo_set_font_size(cr, 11.0);
  cairo_set_line_width(cr, 1.0);
  const double yAxis = plotArea.y + plotArea.h;
  for (double t = 0.0; t <= seconds + 1e-9; t += step) {
    const double x = std::round(p.x(t)) + 0.5;
    setColour(cr, kInk);
    cairo_move_to(cr, x, yAxis);
    cairo_line_to(cr, x, yAxis + 5);
    cairo_stroke(cr);
    const std::string s = format(step < 1.0 ? "%.1f" : "%.0f", t);
    text(cr, s, x - textWidth(cr, s) / 2.0, yAxis + 13);
  }
  const std::string label = "time, s";
  text(cr, label, plotArea.x + plotArea.w - textWidth(cr, label), yAxis + 28);
}

void drawTitle(cairo_t* cr, double width, const RunInfo& info, const Classification& c) {
  setColour(cr, kInk);
  cairo_set_font_size(cr, 14.0);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  std::string name = info.file;
  const std::size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  text(cr, name + format("   %.2f s", static_cast<double>(c.frameSpeech.size()) * kFrameSeconds), 12, 16);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 11.0);
  text(cr, "blocks of " + std::to_string(c.blockFrames) + " frames, history " + std::to_string(c.historyBlocks) +
               " blocks; shaded: speech segments; top strip: leading background class per block",
       12, 34);
  // Class legend, right-aligned on the first line.
  double x = width - 12;
  for (std::size_t k = c.classNames.size(); k-- > 0;) {
    const double w = textWidth(cr, c.classNames[k]);
    x -= w;
    setColour(cr, kInk);
    text(cr, c.classNames[k], x, 16);
    x -= 16;
    setColour(cr, classColour(static_cast<int>(k)));
    cairo_rectangle(cr, x, 10, 12, 12);
    cairo_fill(cr);
    x -= 12;
  }
}

}  // namespace

void PictureData::begin(const RunInfo& info) {
  c = Classification{};
  c.classNames = info.classNames;
  c.blockFrames = info.blockFrames;
  c.historyBlocks = info.historyBlocks;
  frameMin.clear();
  frameMax.clear();
  segments.clear();
  fill_ = 0;
}

void PictureData::addSamples(const int16_t* pcm, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    lo_ = fill_ == 0 ? pcm[i] : std::min(lo_, pcm[i]);
    hi_ = fill_ == 0 ? pcm[i] : std::max(hi_, pcm[i]);
    if (++fill_ == kFrameSamples) {
      frameMin.push_back(lo_);
      frameMax.push_back(hi_);
      fill_ = 0;
    }
  }
}

void PictureData::addBlock(const BlockReport& b) {
  c.frameSpeech.insert(c.frameSpeech.end(), b.speech.begin(), b.speech.end());
  c.frameVad.insert(c.frameVad.end(), b.vad.begin(), b.vad.end());
  c.frameLevelDbfs.insert(c.frameLevelDbfs.end(), b.levelDbfs.begin(), b.levelDbfs.end());
  BlockReport summary = b;
  summary.speech.clear();
  summary.vad.clear();
  summary.levelDbfs.clear();
  summary.speech.shrink_to_fit();
  summary.vad.shrink_to_fit();
  summary.levelDbfs.shrink_to_fit();
  c.blocks.push_back(std::move(summary));
}

bool writePicture(const std::string& path, int width, int height, const PictureData& d, const RunInfo& info,
                  std::string& error) {
  const Classification& c = d.c;
  const std::vector<Segment>& segments = d.segments;
  const std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    error = std::string("cannot make a picture of ") + std::to_string(width) + "x" + std::to_string(height) +
            ": " + cairo_status_to_string(cairo_surface_status(surface.get()));
    return false;
  }
  const std::unique_ptr<cairo_t, ContextDeleter> context(cairo_create(surface.get()));
  cairo_t* cr = context.get();
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

  const double seconds = std::max(kFrameSeconds, static_cast<double>(d.frameMin.size()) * kFrameSeconds);
  // Plot area: room on the left for the row labels, below for the time axis.
  const Box area{110.0, 50.0, width - 110.0 - 24.0, height - 50.0 - 40.0};
  const Plot p(cr, area.x, area.x + area.w, seconds);
  const double stripH = 20.0, rowH = 18.0, gap = 6.0;
  const double rest = area.h - stripH - 2 * rowH - 3 * gap;
  const Box strip{area.x, area.y, area.w, stripH};
  const Box wave{area.x, strip.y + stripH + gap, area.w, rest * 0.45};
  const Box speechRow{area.x, wave.y + wave.h + gap, area.w, rowH};
  const Box vadRow{area.x, speechRow.y + rowH, area.w, rowH};
  const Box levels{area.x, vadRow.y + rowH + 2 * gap, area.w, area.y + area.h - (vadRow.y + rowH + 2 * gap)};

  drawTitle(cr, width, info, c);
  drawClassStrip(cr, p, strip, c);
  setColour(cr, kInk);
  cairo_set_font_size(cr, 11.0);
  text(cr, "leading class", strip.x - 6, strip.y + strip.h / 2.0, true);
  for (const Box& b : {wave, Box{area.x, speechRow.y, area.w, 2 * rowH}, levels}) {
    p.background(b, c, segments);
  }
  drawWaveform(cr, p, wave, d);
  drawActivityRow(cr, p, speechRow, c.frameSpeech, kSpeechRow, "speech");
  drawActivityRow(cr, p, vadRow, c.frameVad, kVadRow, "getFrameVad");
  drawLevels(cr, p, levels, c.frameLevelDbfs);
  for (const Box& b : {wave, Box{area.x, speechRow.y, area.w, 2 * rowH}, levels}) p.frame(b);
  drawTimeAxis(cr, p, Box{area.x, area.y, area.w, levels.y + levels.h - area.y}, seconds);

  cairo_surface_flush(surface.get());
  const cairo_status_t st = cairo_surface_write_to_png(surface.get(), path.c_str());
  if (st != CAIRO_STATUS_SUCCESS) {
    error = "cannot write the picture " + path + ": " + cairo_status_to_string(st);
    return false;
  }
  return true;
}

}  // namespace tarnel::tools
