// Shared by the logo and icon generators: block letters drawn as thick
// strokes along rounded paths, measured as a distance field so that the
// letters can be shaded like polished tubes (a chrome look: the sky above the
// horizon, warm ground below it). Deterministic: plain double arithmetic, no
// randomness, so the generated files come out the same byte for byte.
#pragma once

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace chrome {

struct Point {
    double X = 0;
    double Y = 0;
};

// A path vertex in the letter's unit box (x right, y down); Round > 0 rounds
// the corner at this vertex (as a fraction of the letter width).
struct Vertex {
    double X = 0;
    double Y = 0;
    double Round = 0;
};

struct Path {
    std::vector<Vertex> Points;
    bool Closed = false;
};

using Letter = std::vector<Path>;

struct Segment {
    Point A;
    Point B;
};

inline const std::map<char, Letter>& Letters() {
    constexpr double r = 0.38;  // corner rounding of the bowls
    static const std::map<char, Letter> letters = {
        {'A', {{{{0, 1}, {0, 0, r}, {1, 0, r}, {1, 1}}}, {{{0, 0.55}, {1, 0.55}}}}},
        {'C', {{{{1, 0}, {0, 0, r}, {0, 1, r}, {1, 1}}}}},
        {'D', {{{{0, 0}, {1, 0, r}, {1, 1, r}, {0, 1}}, true}}},
        {'E', {{{{1, 0}, {0, 0}, {0, 1}, {1, 1}}}, {{{0, 0.5}, {0.8, 0.5}}}}},
        {'I', {{{{0.5, 0}, {0.5, 1}}}}},
        {'K', {{{{0, 0}, {0, 1}}}, {{{1, 0}, {0, 0.55}}}, {{{0.38, 0.38}, {1, 1}}}}},
        {'L', {{{{0, 0}, {0, 1}, {1, 1}}}}},
        {'M', {{{{0, 1}, {0, 0}, {0.5, 0.55}, {1, 0}, {1, 1}}}}},
        {'N', {{{{0, 1}, {0, 0}, {1, 1}, {1, 0}}}}},
        {'O', {{{{0, 0, r}, {1, 0, r}, {1, 1, r}, {0, 1, r}}, true}}},
        {'P', {{{{0, 1}, {0, 0}, {1, 0, r}, {1, 0.55, r}, {0, 0.55}}}}},
        {'Q', {{{{0, 0, r}, {1, 0, r}, {1, 1, r}, {0, 1, r}}, true}, {{{0.55, 0.65}, {1.05, 1.08}}}}},
        {'R', {{{{0, 1}, {0, 0}, {1, 0, r}, {1, 0.52, r}, {0, 0.52}}}, {{{0.4, 0.52}, {1, 1}}}}},
        {'T', {{{{0, 0}, {1, 0}}}, {{{0.5, 0}, {0.5, 1}}}}},
        {'U', {{{{0, 0}, {0, 1, r}, {1, 1, r}, {1, 0}}}}},
        {'W', {{{{0, 0}, {0, 1}, {0.5, 0.45}, {1, 1}, {1, 0}}}}},
        {'Z', {{{{0, 0}, {1, 0}, {0, 1}, {1, 1}}}}},
    };
    return letters;
}

// Width of a letter relative to the standard width.
inline double WidthFactor(char c) {
    switch (c) {
        case 'I': return 0.0;  // a single stem
        case 'M':
        case 'W': return 1.25;
        default: return 1.0;
    }
}

// Placement of one letter in pixels: the stroke centre lines run inside the
// box [Left, Left + Width] x [Top, Top + Height] inset by the half width.
struct Placement {
    double Left = 0;
    double Top = 0;
    double Width = 0;
    double Height = 0;
    double HalfWidth = 1;
};

inline void AddQuadratic(std::vector<Point>& out, Point a, Point c, Point b) {
    constexpr int steps = 10;
    for (int i = 1; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        const double u = 1 - t;
        out.push_back({u * u * a.X + 2 * u * t * c.X + t * t * b.X, u * u * a.Y + 2 * u * t * c.Y + t * t * b.Y});
    }
}

// The letter's strokes as line segments in pixel coordinates.
inline std::vector<Segment> LetterSegments(char c, const Placement& at) {
    std::vector<Segment> segments;
    const auto it = Letters().find(c);
    if (it == Letters().end()) return segments;
    const double innerW = std::max(0.0, at.Width - 2 * at.HalfWidth);
    const double innerH = std::max(0.0, at.Height - 2 * at.HalfWidth);
    const auto map = [&](const Vertex& v) { return Point{at.Left + at.HalfWidth + v.X * innerW, at.Top + at.HalfWidth + v.Y * innerH}; };
    for (const Path& path : it->second) {
        const size_t n = path.Points.size();
        std::vector<Point> line;
        for (size_t i = 0; i < n; ++i) {
            const Vertex& v = path.Points[i];
            const bool hasNeighbours = path.Closed || (i > 0 && i + 1 < n);
            const Point p = map(v);
            if (v.Round <= 0 || !hasNeighbours) {
                line.push_back(p);
                continue;
            }
            const Point prev = map(path.Points[(i + n - 1) % n]);
            const Point next = map(path.Points[(i + 1) % n]);
            const double radius = v.Round * innerW;
            const auto toward = [&](Point q) {
                const double dx = q.X - p.X, dy = q.Y - p.Y;
                const double len = std::hypot(dx, dy);
                const double k = len > 0 ? std::min(radius, len / 2) / len : 0;
                return Point{p.X + dx * k, p.Y + dy * k};
            };
            const Point a = toward(prev);
            line.push_back(a);
            AddQuadratic(line, a, p, toward(next));
        }
        if (path.Closed && !line.empty()) line.push_back(line.front());
        for (size_t i = 1; i < line.size(); ++i) segments.push_back({line[i - 1], line[i]});
    }
    return segments;
}

// Distance from p to the nearest stroke centre line, and the nearest point.
struct Nearest {
    double Distance = 1e9;
    Point At;
};

inline Nearest NearestOnSegments(const std::vector<Segment>& segments, Point p) {
    Nearest best;
    for (const Segment& s : segments) {
        const double dx = s.B.X - s.A.X, dy = s.B.Y - s.A.Y;
        const double len2 = dx * dx + dy * dy;
        double t = len2 > 0 ? ((p.X - s.A.X) * dx + (p.Y - s.A.Y) * dy) / len2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        const Point q{s.A.X + t * dx, s.A.Y + t * dy};
        const double d = std::hypot(p.X - q.X, p.Y - q.Y);
        if (d < best.Distance) best = {d, q};
    }
    return best;
}

// The chrome look at a point inside a stroke: a value in -1 (ground) .. +1
// (sky). The tube's surface normal tilts the reflection; the height within
// the letter (0 top .. 1 bottom) puts the horizon across the middle.
inline double ChromeValue(const Nearest& n, Point p, double halfWidth, double heightInLetter) {
    double ny = 0;
    double nz = 1;
    if (n.Distance > 1e-9) {
        const double s = std::min(1.0, n.Distance / halfWidth);
        ny = (p.Y - n.At.Y) / n.Distance * s;
        nz = std::sqrt(std::max(0.0, 1 - s * s));
    }
    const double reflectUp = -2 * nz * ny;  // y grows downward
    return std::clamp(0.55 * reflectUp + 1.3 * (0.5 - heightInLetter), -1.0, 1.0);
}

// The chrome colour ramp for a value -1 .. +1 (0xRRGGBB).
inline unsigned ChromeColour(double t) {
    struct Stop {
        double T;
        double R, G, B;
    };
    static const Stop stops[] = {
        {-1.00, 0x28, 0x0c, 0x04}, {-0.55, 0x8a, 0x34, 0x10}, {-0.12, 0xf0, 0x9a, 0x40}, {0.00, 0xff, 0xf4, 0xe0},
        {0.06, 0xd8, 0xf0, 0xff},  {0.45, 0x60, 0xa8, 0xf0},  {1.00, 0x1c, 0x30, 0x90},
    };
    const Stop* lo = &stops[0];
    const Stop* hi = &stops[std::size(stops) - 1];
    for (size_t i = 1; i < std::size(stops); ++i)
        if (t <= stops[i].T) {
            lo = &stops[i - 1];
            hi = &stops[i];
            break;
        }
    const double k = hi->T > lo->T ? std::clamp((t - lo->T) / (hi->T - lo->T), 0.0, 1.0) : 0;
    const auto mix = [k](double a, double b) { return static_cast<unsigned>(std::lround(a + (b - a) * k)); };
    return (mix(lo->R, hi->R) << 16) | (mix(lo->G, hi->G) << 8) | mix(lo->B, hi->B);
}

}  // namespace chrome
