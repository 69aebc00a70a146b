// The exports loaded by the programs people use them with: PCL's tools
// (through PCL's own readers, and into its float point type pcl::PointXYZ)
// and Open3D's read_point_cloud, numpy's load and genfromtxt. Each must see
// the right number of points and the same coordinates.
#include <array>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cloud_fixture.h"
#include "consumers.h"
#include "tarsa/tarsa.h"

namespace {

using io_test::CloudFixture;
using Points = std::vector<std::array<float, 3>>;

// Writes the fixture's cloud in each format and has outside programs read the files back, then
// compares their points with CloudFixture::Expected. An ExportCase says how one file is written
// and, through its undefined and organized members, which points a reader must find. PCL is run
// once per file and its ASCII output is parsed here; Open3D and numpy each run in one Python
// process whose printed points ReadWithPython sorts by name. All comparisons end in ExpectPoints.
// A test is skipped when its programs are not installed.
struct ExportCase {
    char const* name;
    uint32_t format;
    bool organized;
    uint32_t undefined;
    uint32_t fields;
};

// The names are also the file names and the keys by which the Open3D results are found, so they
// must differ. The organized cases ask for omission, yet their undefined points are expected back
// as NaN, because leaving points out would break the grid.
const ExportCase kCases[] = {
    {"list_omit.ply", KoIoPlyBinary, false, KoIoUndefinedOmit, 0},
    {"list_nan_fields.ply", KoIoPlyBinary, false, KoIoUndefinedNaN, KoIoFieldIndex | KoIoFieldPixels | KoIoFieldIntensity},
    {"organized.ply", KoIoPlyBinary, true, KoIoUndefinedOmit, KoIoFieldIndex},
    {"list_omit_ascii.ply", KoIoPlyAscii, false, KoIoUndefinedOmit, KoIoFieldIndex | KoIoFieldPixels},
    {"organized_ascii.ply", KoIoPlyAscii, true, KoIoUndefinedOmit, 0},
    {"list_omit.pcd", KoIoPcdBinary, false, KoIoUndefinedOmit, KoIoFieldIndex | KoIoFieldIntensity},
    {"organized.pcd", KoIoPcdBinary, true, KoIoUndefinedOmit, KoIoFieldPixels},
    {"list_nan_ascii.pcd", KoIoPcdAscii, false, KoIoUndefinedNaN, 0},
    {"organized_ascii.pcd", KoIoPcdAscii, true, KoIoUndefinedOmit, KoIoFieldIndex | KoIoFieldPixels},
};

// Chooses the PCL program for a case, as PLY and PCD go through different tools.
bool IsPly(ExportCase const& c)
{
    return c.format == KoIoPlyBinary || c.format == KoIoPlyAscii;
}

// A failed ASSERT leaves only this helper, not the test that called it; the test then goes on to
// its reader with whatever is at the path.
void Write(CloudFixture const& fixture, ExportCase const& c, std::string const& path, uint32_t format)
{
    const SKoIoCloud cloud = c.organized ? fixture.Organized() : fixture.List();
    SKoIoWriteOptions options;
    KoIoDefaultWriteOptions(&options);
    options.nFormat = format;
    options.nUndefined = c.undefined;
    options.nFields = c.fields;
    SKoIoError error{};
    ASSERT_EQ(KoIoWritePointCloud(path.c_str(), &cloud, &options, &error), KoIoOk) << error.szText;
}

// Same count, NaN where expected, coordinates within tol (relative).
void ExpectPoints(Points const& got, Points const& expected, double tol, std::string const& what)
{
    // Must come first and must stop the function, as the loop indexes both lists by the size of
    // one.
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        for (int a = 0; a < 3; ++a) {
            const float e = expected[i][a];
            if (std::isnan(e)) {
                // NaN is not equal even to itself, so it needs its own test.
                ASSERT_TRUE(std::isnan(got[i][a])) << what << ": point " << i << " axis " << a << " should be NaN";
            } else if (tol == 0) {
                ASSERT_EQ(got[i][a], e) << what << ": point " << i << " axis " << a;
            } else {
                // The tolerance grows with the value but never falls below tol itself: with 1e-6,
                // a z of 599 may be off by about 0.0006, a y of 0.1 by 0.000001.
                ASSERT_NEAR(got[i][a], e, tol * std::max(1.0f, std::fabs(e))) << what << ": point " << i;
            }
        }
    }
}

// Looking at x is enough for lists from CloudFixture::Expected, which makes all three coordinates
// NaN when any one is undefined.
size_t Defined(Points const& points)
{
    size_t n = 0;
    for (auto const& p : points) {
        n += std::isnan(p[0]) ? 0 : 1;
    }
    return n;
}

// "... : 23 points]" in a PCL tool's output: the count of its last line that has one.
long PclPointCount(std::string const& output)
{
    // Stays -1 when the output has no such line, which no real count can equal.
    long count = -1;
    size_t at = 0;
    while ((at = output.find(" points]", at)) != std::string::npos) {
        // at is the space after the number, so the search starts one before it: in ": 23 points]"
        // it finds the space in front of 23.
        size_t start = output.rfind(' ', at - 1);
        count = std::strtol(output.c_str() + start + 1, nullptr, 10);
        at += 8;
    }
    return count;
}

TEST(CloudExportConsumers, PclLoadsEveryPlyAndPcdWithTheSamePointsAndIntoItsFloatPointType)
{
    const std::string ply2pcd = io_test::FindProgram("pcl_ply2pcd");
    const std::string convert = io_test::FindProgram("pcl_convert_pcd_ascii_binary");
    const std::string sampling = io_test::FindProgram("pcl_uniform_sampling");
    if (ply2pcd.empty() || convert.empty() || sampling.empty()) {
        GTEST_SKIP() << "PCL's tools (Debian package pcl-tools) are not installed; scripts/install-deps installs them";
    }
    CloudFixture fixture;
    tarsactl_test::TempDir dir;
    for (ExportCase const& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        Write(fixture, c, path, c.format);
        // PCL's generic reader (PCLPointCloud2) turns the file into an ASCII PCD we can read back.
        const std::string ascii = dir / (std::string(c.name) + ".pcl.pcd");
        // The 0 asks either tool for ASCII output; the two take their arguments in a different
        // order.
        const io_test::ProgramRun read = IsPly(c) ? io_test::RunProgram({ply2pcd, "-format", "0", path, ascii})
                                                  : io_test::RunProgram({convert, path, ascii, "0"});
        ASSERT_EQ(read.exitCode, 0) << read.output;
        Points got;
        std::string header;
        ASSERT_TRUE(io_test::ReadAsciiPcd(ascii, got, header)) << read.output;
        const Points expected = fixture.Expected(c.undefined == KoIoUndefinedNaN, c.organized);
        // The coordinates have been through decimal text written by PCL, so a small relative error
        // is allowed here, unlike in the Open3D and numpy tests.
        ExpectPoints(got, expected, 1e-6, std::string(c.name) + " through PCL");
        if (c.organized) {
            EXPECT_NE(header.find("WIDTH 7\nHEIGHT 4\n"), std::string::npos) << header;
        }
        // Into pcl::PointXYZ: the double PLY tarsactl used to write came out
        // of this as one point, whatever it held.
        const io_test::ProgramRun sampled =
            io_test::RunProgram({sampling, ascii, dir / "sampled.pcd", "-radius", "0.0001"});
        ASSERT_EQ(sampled.exitCode, 0) << sampled.output;
        // The radius is far below the distance between any two points, so no two defined points
        // are merged. That leaves 26 for a list and 19 for an organized cloud: 28 less the seven
        // of the missing row and the two undefined points.
        EXPECT_EQ(PclPointCount(sampled.output), static_cast<long>(Defined(expected))) << sampled.output;
    }
}

// One Python run reads every file (importing Open3D takes a while) and
// prints "== name count" then one line per point.
std::map<std::string, Points> ReadWithPython(std::string const& python, std::string const& script,
                                             std::vector<std::string> const& files, std::string& output)
{
    // With -c, Python puts "-c" itself in sys.argv[0], so the scripts find the files from
    // sys.argv[1] on.
    std::vector<std::string> args = {python, "-c", script};
    args.insert(args.end(), files.begin(), files.end());
    const io_test::ProgramRun run = io_test::RunProgram(args);
    output = run.output;
    std::map<std::string, Points> read;
    if (run.exitCode != 0) {
        // ASSERT macros return without a value and so cannot be used in a function that returns
        // one.
        ADD_FAILURE() << "python failed:\n" << run.output;
        return read;
    }
    std::stringstream lines(run.output);
    std::string line;
    Points* current = nullptr;
    while (std::getline(lines, line)) {
        if (line.rfind("== ", 0) == 0) {
            // In "== list 26" the last space is at 7, so four characters from 3 on give "list".
            // Searching from the back keeps any spaces inside the name.
            const std::string name = line.substr(3, line.rfind(' ') - 3);
            // Creates the entry even when no points follow, so an empty file still counts as read.
            // The pointer stays valid as the map grows, since std::map does not move its elements.
            current = &read[name];
            continue;
        }
        // Skips what is printed before the first heading, such as a library's warnings.
        if (current == nullptr || line.empty()) {
            continue;
        }
        std::array<float, 3> p{};
        char const* at = line.c_str();
        char* end = nullptr;
        for (int a = 0; a < 3; ++a) {
            // strtof also reads "nan" and leaves end just behind the number, where the next one
            // starts.
            p[a] = std::strtof(at, &end);
            at = end;
        }
        current->push_back(p);
    }
    return read;
}

TEST(CloudExportConsumers, Open3DReadsEveryPlyAndPcdToFloatPrecision)
{
    const std::string python = io_test::PythonWith("open3d, numpy");
    if (python.empty()) {
        GTEST_SKIP() << "Python with Open3D (Debian package python3-open3d) is not installed; "
                        "scripts/install-deps installs it";
    }
    CloudFixture fixture;
    tarsactl_test::TempDir dir;
    std::vector<std::string> files;
    for (ExportCase const& c : kCases) {
        files.push_back(dir / c.name);
        Write(fixture, c, files.back(), c.format);
    }
    // Nine significant digits are enough to get the same float back, so the comparison below can
    // use a tolerance of 0. The heading prints only the last part of the path, which is the case's
    // name.
    const std::string script =
        "import sys, numpy, open3d\n"
        "for path in sys.argv[1:]:\n"
        "    points = numpy.asarray(open3d.io.read_point_cloud(path).points)\n"
        "    print('== %s %d' % (path.split('/')[-1], len(points)))\n"
        "    for p in points: print('%.9g %.9g %.9g' % tuple(p))\n";
    std::string output;
    const std::map<std::string, Points> read = ReadWithPython(python, script, files, output);
    for (ExportCase const& c : kCases) {
        auto found = read.find(c.name);
        // Checked before use, because after a failed Python run the map is empty.
        ASSERT_NE(found, read.end()) << c.name << " not read:\n" << output;
        ExpectPoints(found->second, fixture.Expected(c.undefined == KoIoUndefinedNaN, c.organized), 0,
                     std::string(c.name) + " through Open3D");
    }
}

TEST(CloudExportConsumers, NumpyLoadsTheNpyArraysAndTheCsv)
{
    const std::string python = io_test::PythonWith("numpy");
    if (python.empty()) {
        GTEST_SKIP() << "Python with numpy (Debian package python3-numpy) is not installed; "
                        "scripts/install-deps installs it";
    }
    CloudFixture fixture;
    tarsactl_test::TempDir dir;
    const ExportCase list{"list.npy", KoIoNpy, false, KoIoUndefinedOmit, 0};
    const ExportCase organized{"organized.npy", KoIoNpy, true, KoIoUndefinedOmit, 0};
    const ExportCase fields{"fields.npy", KoIoNpy, false, KoIoUndefinedNaN, KoIoFieldIndex | KoIoFieldPixels};
    const ExportCase csv{"organized.csv", KoIoCsv, true, KoIoUndefinedOmit, KoIoFieldIndex};
    for (ExportCase const* c : {&list, &organized, &fields, &csv}) {
        Write(fixture, *c, dir / c->name, c->format);
    }
    // Also a height-map-like 2D array of another element type.
    const uint16_t values[6] = {0, 1, 2, 65535, 300, 7};
    // Two rows of three, row after row: the script expects [[0,1,2],[65535,300,7]], where 65535
    // would show a type read as signed.
    const uint64_t shape[2] = {2, 3};
    SKoIoError error{};
    ASSERT_EQ(KoIoWriteNpyArray((dir / "u16.npy").c_str(), KoNpyUInt16, 2, shape, values, &error), KoIoOk)
        << error.szText;

    // A failing assert ends Python with an error code, which ReadWithPython reports. The organized
    // array is flattened to 28 points in row order, the order of Expected, and the CSV columns,
    // which numpy reads as doubles, are brought back to float so that they can be compared
    // exactly.
    const std::string script =
        "import sys, numpy\n"
        "d = sys.argv[1]\n"
        "a = numpy.load(d + '/list.npy'); assert a.dtype == numpy.float32 and a.ndim == 2 and a.shape[1] == 3\n"
        "o = numpy.load(d + '/organized.npy'); assert o.dtype == numpy.float32 and o.shape == (4, 7, 3), o.shape\n"
        "f = numpy.load(d + '/fields.npy'); assert f.dtype.names == ('x','y','z','index','left_x','left_y',"
        "'right_x','right_y'), f.dtype\n"
        "assert list(f['index'][:3]) == [1000, 1001, 1002] and list(f['left_x'][:2]) == [100, 101]\n"
        "u = numpy.load(d + '/u16.npy'); assert u.dtype == numpy.uint16 and u.tolist() == [[0,1,2],[65535,300,7]]\n"
        "c = numpy.genfromtxt(d + '/organized.csv', delimiter=',', names=True, comments='#')\n"
        "assert c.dtype.names == ('index','x','y','z') and c.shape == (28,), c.dtype\n"
        "for name, pts in (('list', a), ('organized', o.reshape(-1, 3)), ('fields', numpy.stack([f['x'], f['y'], "
        "f['z']], 1)), ('csv', numpy.stack([c['x'], c['y'], c['z']], 1).astype(numpy.float32))):\n"
        "    print('== %s %d' % (name, len(pts)))\n"
        "    for p in pts: print('%.9g %.9g %.9g' % tuple(p))\n";
    std::string output;
    // Passes the directory alone; the script adds the file names itself, so they must match those
    // written above.
    const std::map<std::string, Points> read = ReadWithPython(python, script, {dir.Path()}, output);
    // list, organized, fields and csv; the 16-bit array is checked inside the script and prints
    // nothing. Stopping here also keeps at() below from throwing on a missing name.
    ASSERT_EQ(read.size(), 4u) << output;
    ExpectPoints(read.at("list"), fixture.Expected(false, false), 0, "list.npy");
    ExpectPoints(read.at("organized"), fixture.Expected(true, true), 0, "organized.npy");
    // Kept as a list: 28 points with NaN at 3 and 12 only, while the organized files also lose the
    // seven points of row 2.
    ExpectPoints(read.at("fields"), fixture.Expected(true, false), 0, "fields.npy");
    ExpectPoints(read.at("csv"), fixture.Expected(true, true), 0, "organized.csv");
}

}  // namespace
