// Writes the demonstration's two images as uncompressed 24-bit TGA files:
//   plates.tga  — riveted, brushed steel panels for the torus;
//   diffuse.tga — dressed stone blocks in dark mortar for the box, whose blue
//                 channel is the height field the bump shader's normal map is
//                 made from, so colour and relief come from the same stones.
// Both tile seamlessly, since the meshes repeat them.
//
// Usage: velmora-make-images <output directory>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 256;

struct Colour {
    float red, green, blue;
};

struct Image {
    int width;
    int height;
    std::vector<Colour> pixels;  // rows from the top of the picture down

    Image(int w, int h) : width(w), height(h), pixels(size_t(w) * h, Colour{0, 0, 0}) {}
    Colour& at(int x, int y) { return pixels[size_t(y) * width + x]; }
};

// A repeatable pseudo-random value in [0, 1) for integer coordinates.
float hash(int x, int y, int seed) {
    uint32_t h = uint32_t(x) * 0x8DA6B343u ^ uint32_t(y) * 0xD8163841u ^ uint32_t(seed) * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return float(h & 0xFFFFFF) / float(0x1000000);
}

int wrap(int value, int period) { return ((value % period) + period) % period; }

float smooth(float t) { return t * t * (3.0f - 2.0f * t); }

// Smoothly interpolated value noise on a lattice of cellsX × cellsY cells
// across the image, periodic so that the image tiles.
float valueNoise(float u, float v, int cellsX, int cellsY, int seed) {
    const float x = u * cellsX, y = v * cellsY;
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const float fx = smooth(x - x0), fy = smooth(y - y0);
    auto corner = [&](int dx, int dy) { return hash(wrap(x0 + dx, cellsX), wrap(y0 + dy, cellsY), seed); };
    const float top = corner(0, 0) + (corner(1, 0) - corner(0, 0)) * fx;
    const float bottom = corner(0, 1) + (corner(1, 1) - corner(0, 1)) * fx;
    return top + (bottom - top) * fy;
}

// Several octaves of value noise, in [0, 1).
float fractalNoise(float u, float v, int cells, int octaves, int seed) {
    float sum = 0.0f, weight = 1.0f, total = 0.0f;
    for (int o = 0; o < octaves; ++o) {
        sum += weight * valueNoise(u, v, cells << o, cells << o, seed + o);
        total += weight;
        weight *= 0.5f;
    }
    return sum / total;
}

float clamp255(float value) { return std::min(255.0f, std::max(0.0f, value)); }

// ---------------------------------------------------------------------------
// Steel plates: a grid of brushed panels, 64 pixels tall and 64 or 128 wide,
// separated by dark seams with bevelled edges, riveted along their borders.

struct Panel {
    int left, top, width, height;
    int index;
};

std::vector<Panel> platePanels() {
    // Per row of 64 pixels, the panel widths across the image.
    const int widths[4][4] = {{128, 64, 64, 0}, {64, 128, 64, 0}, {64, 64, 128, 0}, {128, 128, 0, 0}};
    std::vector<Panel> panels;
    for (int row = 0; row < 4; ++row) {
        int left = 0;
        for (int k = 0; k < 4 && widths[row][k] > 0; ++k) {
            panels.push_back({left, row * 64, widths[row][k], 64, int(panels.size())});
            left += widths[row][k];
        }
    }
    return panels;
}

// Brightness of a panel's surface at (x, y): a base per panel, fine brushing
// streaks along the panel's grain direction and a faint cloudy wear.
float brushedSteel(const Panel& panel, int x, int y) {
    const bool vertical = panel.index % 3 == 1;
    const int along = vertical ? y : x;
    const int across = vertical ? x : y;
    const float base = 0.72f + 0.12f * hash(panel.index, 0, 7);
    // Streaks: each line across the grain gets its own random level that
    // drifts slowly along the grain.
    const float streak = valueNoise(float(along) / kSize, float(across) / kSize, 6, kSize, 11 + panel.index) - 0.5f;
    const float fine = hash(along / 3, across, 13) - 0.5f;
    const float wear = fractalNoise(float(x) / kSize, float(y) / kSize, 4, 4, 17) - 0.5f;
    return base + 0.10f * streak + 0.035f * fine + 0.16f * wear;
}

// Shading of a rivet head at offset (dx, dy) from its centre: a small dome
// lit from the upper left, or a negative value outside it.
float rivet(float dx, float dy, float radius) {
    const float d2 = dx * dx + dy * dy;
    if (d2 > radius * radius) return -1.0f;
    const float nz = std::sqrt(1.0f - d2 / (radius * radius));
    const float nx = dx / radius, ny = dy / radius;
    // Light from the upper left and somewhat towards the viewer.
    const float lit = std::max(0.0f, -0.5f * nx - 0.5f * ny + 0.7f * nz);
    return 0.35f + 0.85f * lit;
}

constexpr float kRivetRadius = 2.8f;
constexpr float kRivetInset = 7.0f;
constexpr float kRivetSpacing = 16.0f;

// The rivet row nearest to offset across a panel of the given length.
float rivetInset(int offset, int length) {
    return offset < length / 2 ? kRivetInset : length - 1 - kRivetInset;
}

// The rivet nearest to offset along a border of the given length: at 8, 24,
// 40 ... but never closer to the corner than the inset.
float rivetAlong(int offset, int length) {
    const float p = std::floor(offset / kRivetSpacing) * kRivetSpacing + kRivetSpacing / 2;
    return std::min(std::max(p, kRivetInset), length - 1 - kRivetInset);
}

Image makePlates() {
    Image image(kSize, kSize);
    const Colour steel = {0.66f, 0.69f, 0.74f};
    const Colour warmSteel = {0.72f, 0.68f, 0.62f};
    for (const Panel& panel : platePanels()) {
        const Colour tint = panel.index % 4 == 3 ? warmSteel : steel;
        for (int y = panel.top; y < panel.top + panel.height; ++y) {
            for (int x = panel.left; x < panel.left + panel.width; ++x) {
                const int fromLeft = x - panel.left, fromTop = y - panel.top;
                const int fromRight = panel.left + panel.width - 1 - x;
                const int fromBottom = panel.top + panel.height - 1 - y;
                const int edge = std::min(std::min(fromLeft, fromRight), std::min(fromTop, fromBottom));

                float shade = brushedSteel(panel, x, y);
                // Grime gathers towards the seams.
                shade *= 0.80f + 0.20f * std::min(1.0f, edge / 10.0f);
                if (edge < 2) {
                    shade = 0.12f;  // the seam
                } else if (edge < 4) {
                    // The bevel: lit on the upper and left edges, dark below
                    // and to the right.
                    const bool litSide = fromTop == edge || fromLeft == edge;
                    shade = litSide ? 1.05f : 0.35f;
                }

                // Rivets every 16 pixels along each border, 7 pixels in: the
                // nearest one on the closer vertical border and on the closer
                // horizontal border.
                const float toSideRivet[2] = {fromLeft - rivetInset(fromLeft, panel.width),
                                              fromTop - rivetAlong(fromTop, panel.height)};
                const float toEndRivet[2] = {fromLeft - rivetAlong(fromLeft, panel.width),
                                             fromTop - rivetInset(fromTop, panel.height)};
                const float head = std::max(rivet(toSideRivet[0], toSideRivet[1], kRivetRadius),
                                            rivet(toEndRivet[0], toEndRivet[1], kRivetRadius));
                if (head >= 0.0f) {
                    shade = head;
                } else if (std::max(rivet(toSideRivet[0], toSideRivet[1], kRivetRadius + 1),
                                    rivet(toEndRivet[0], toEndRivet[1], kRivetRadius + 1)) >= 0.0f) {
                    shade *= 0.6f;  // a dark ring where the rivet meets the plate
                }

                image.at(x, y) = {clamp255(255.0f * shade * tint.red), clamp255(255.0f * shade * tint.green),
                                  clamp255(255.0f * shade * tint.blue)};
            }
        }
    }
    return image;
}

// ---------------------------------------------------------------------------
// Dressed stone: courses of blocks of varying length and height in a running
// bond, with rounded edges falling into mortar grooves. Height (the blue
// channel) is high on the stones and low in the mortar; the red and green
// channels follow each stone's tint at the same height, so light and dark in
// the colour match the relief.

struct Course {
    int top;
    int height;
};

const Course kCourses[] = {{0, 40}, {40, 28}, {68, 36}, {104, 24}, {128, 40}, {168, 28}, {196, 36}, {232, 24}};

constexpr int kMortarHalfWidth = 2;  // pixels either side of a joint
constexpr int kBevel = 4;            // pixels over which a stone's edge rounds off

// The joints along one course: x positions where one block ends and the
// next begins, starting at a random offset and wrapping round the image.
std::vector<int> courseJoints(int course) {
    std::vector<int> joints;
    int x = int(hash(course, 1, 23) * 64.0f);
    const int first = x;
    while (x < first + kSize - 40) {
        joints.push_back(x % kSize);
        x += 44 + int(hash(course, int(joints.size()), 29) * 52.0f);
    }
    return joints;
}

// Distance along a course from x to the nearest joint (with wrap-around),
// and which block of the course x lies in: the one that begins at the last
// joint at or left of x, counting round the image.
void nearestJoint(const std::vector<int>& joints, int x, int* distance, int* block) {
    *distance = kSize;
    *block = 0;
    int sinceJoint = kSize;
    for (size_t k = 0; k < joints.size(); ++k) {
        const int back = wrap(x - joints[k], kSize);
        *distance = std::min(*distance, std::min(back, kSize - back));
        if (back < sinceJoint) sinceJoint = back, *block = int(k);
    }
}

Image makeStones() {
    Image image(kSize, kSize);
    // Red and green relative to blue (the height): warm stones need a blue
    // well below their red, so the stone faces sit at middle heights.
    const Colour tints[] = {{1.62f, 1.40f, 1.00f},   // sandstone
                            {1.14f, 1.12f, 1.00f},   // grey
                            {1.02f, 1.06f, 1.00f},   // blue-grey slate
                            {1.78f, 1.38f, 1.00f},   // ochre
                            {1.38f, 1.30f, 1.00f}};  // pale limestone
    std::vector<std::vector<int>> joints;
    for (int c = 0; c < 8; ++c) joints.push_back(courseJoints(c));

    for (int c = 0; c < 8; ++c) {
        const Course& course = kCourses[c];
        for (int y = course.top; y < course.top + course.height; ++y) {
            const int fromEdgeY = std::min(y - course.top, course.top + course.height - 1 - y);
            for (int x = 0; x < kSize; ++x) {
                int fromJoint, block;
                nearestJoint(joints[c], x, &fromJoint, &block);
                const int stoneId = c * 16 + block;
                // Distance into the stone from its nearest border, beyond the mortar.
                const float inside = float(std::min(fromEdgeY, fromJoint) - kMortarHalfWidth) + 0.5f;

                const float u = float(x) / kSize, v = float(y) / kSize;
                const float grain = fractalNoise(u, v, 16, 4, 41) - 0.5f;
                const float mortarGrain = hash(x, y, 43) - 0.5f;
                const float mortarHeight = 16.0f + 14.0f * mortarGrain;
                const Colour mortar = {58.0f + 16.0f * mortarGrain, 50.0f + 14.0f * mortarGrain, mortarHeight};

                Colour pixel = mortar;
                if (inside > 0.0f) {
                    // The stone's face: a height of its own, slightly tilted,
                    // roughened by grain and a few pits, rounded at the edges.
                    const float base = 108.0f + 36.0f * hash(stoneId, 2, 47);
                    const float undulation = 30.0f * (valueNoise(u, v, 4, 4, 53 + stoneId) - 0.5f);
                    const float pits = std::min(0.0f, fractalNoise(u, v, 32, 2, 59) - 0.36f) * 160.0f;
                    const float edge = std::sqrt(smooth(std::min(1.0f, inside / kBevel)));
                    const float speckle = 10.0f * (hash(x, y, 71) - 0.5f);
                    const float face = base + undulation + 56.0f * grain + speckle + pits;

                    const Colour& tint = tints[int(hash(stoneId, 4, 61) * 5.0f) % 5];
                    // Colour variation within a stone that does not show in
                    // the height: faint mineral blotches.
                    const float blotch = 1.0f + 0.10f * (fractalNoise(u, v, 8, 2, 67 + stoneId) - 0.5f);
                    const Colour stone = {face * tint.red * blotch, face * tint.green * blotch, face};
                    // The rounded edge rises from the mortar to the stone's face,
                    // colour and height alike.
                    pixel = {mortar.red + (stone.red - mortar.red) * edge,
                             mortar.green + (stone.green - mortar.green) * edge,
                             mortar.blue + (stone.blue - mortar.blue) * edge};
                }
                image.at(x, y) = {clamp255(pixel.red), clamp255(pixel.green), clamp255(pixel.blue)};
            }
        }
    }
    return image;
}

// ---------------------------------------------------------------------------

// An uncompressed true-colour TGA of 24 bits, bottom row first.
bool writeTga(const std::string& path, Image& image) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      uint8_t(image.width), uint8_t(image.width >> 8),
                                      uint8_t(image.height), uint8_t(image.height >> 8), 24, 0};
    bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
    std::vector<unsigned char> row(size_t(image.width) * 3);
    for (int y = image.height - 1; y >= 0 && ok; --y) {
        for (int x = 0; x < image.width; ++x) {
            const Colour& c = image.at(x, y);
            row[3 * x + 0] = uint8_t(std::lround(c.blue));
            row[3 * x + 1] = uint8_t(std::lround(c.green));
            row[3 * x + 2] = uint8_t(std::lround(c.red));
        }
        ok = std::fwrite(row.data(), 1, row.size(), file) == row.size();
    }
    return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora-make-images <output directory>\n");
        return 2;
    }
    const std::string directory = argv[1];
    Image plates = makePlates();
    Image stones = makeStones();
    for (const auto& [name, image] : {std::pair<const char*, Image*>{"plates.tga", &plates}, {"diffuse.tga", &stones}}) {
        const std::string path = directory + "/" + name;
        if (!writeTga(path, *image)) {
            std::fprintf(stderr, "velmora-make-images: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
