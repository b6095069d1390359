/*
 * Blends a sensor's gains and colour matrix for a colour temperature out of sets stored for three
 * illuminants, and works the other way to estimate Kelvin and tint from an RGB value. Going
 * forward, a sensor code selects a constant table, the table is split into its three sets, and the
 * Kelvin becomes a mired value that picks one set or mixes two neighbours. Going back, estimating
 * and blending alternate because each needs the other's result. Both directions share matrixMirek,
 * which needs the sets ordered from warmest to coolest.
 */
#include "color/CameraCalibration.h"

#include "color/ColorVersion.h"
#include "color/ColourTemperature.h"
#include "color/MatrixMath.h"
#include "color/WhiteBalance.h"

namespace DUROVAV {

// Each table is one flat run of floats that Unpack splits into three gain triples, three 3x3
// matrices and three XYZ colours, 45 values in all. Order matters: a value added or removed in the
// middle shifts everything after it, and a short list still compiles because C++ fills the rest
// with zeros.
const float C1[kCalibrationWords] = {
    0.98626375f,   1.0f,         0.9307434f,   0.9934367f,  1.0f,         0.798904f,   0.9553862f,   1.0f,
    0.8293277f,    0.36605707f,  0.43705833f,  0.19688463f, 0.028715562f, 1.0118091f,  -0.04052468f, -0.18755853f,
    -0.59282386f,  1.7804123f,   0.45056537f,  0.29696962f, 0.25246513f,  0.14182943f, 0.81629646f,  0.041874185f,
    -0.044284742f, -0.36306643f, 1.407381f,    0.44230965f, 0.3367034f,   0.22098695f, 0.13641892f,  0.8616135f,
    0.001967618f,  -0.0543477f,  -0.18069322f, 1.2350708f,  78.91f,       72.06f,      24.86f,       50.93f,
    54.09f,        46.4f,        63.22f,       67.35f,      77.41f,       0.0f,        0.0f,         0.0f,
};
const float C2[kCalibrationWords] = {
    1.2732072f,    1.0f,          1.5592717f,   1.2666186f,  1.0f,         1.3220853f,  1.22839f,      1.0f,
    1.3624476f,    0.36483678f,   0.4403185f,   0.1948447f,  0.008930552f, 1.037145f,   -0.046075534f, -0.16643164f,
    -0.60499907f,  1.7714605f,    0.48365662f,  0.27684057f, 0.2395029f,   0.15405172f, 0.81377363f,   0.03217467f,
    -0.029860567f, -0.34663486f,  1.3765256f,   0.47608456f, 0.31148514f,  0.21243027f, 0.14607973f,   0.8534949f,
    0.000425319f,  -0.046847034f, -0.16285008f, 1.2097269f,  78.91f,       72.06f,      24.86f,        50.93f,
    54.09f,        46.4f,         63.22f,       67.35f,      77.41f,       0.0f,        0.0f,          0.0f,
};
const float C3[kCalibrationWords] = {
    1.3770287f,   1.0f,         1.5139036f,   1.3655808f,  1.0f,         1.2779255f,  1.3409452f,    1.0f,
    1.34928f,     0.3681014f,   0.44847146f,  0.18342711f, 0.014619081f, 1.0312277f,  -0.045846865f, -0.13830402f,
    -0.6306651f,  1.7689991f,   0.49547952f,  0.251547f,   0.25297335f,  0.16769877f, 0.7837659f,    0.048535198f,
    0.001478731f, -0.37559563f, 1.3741467f,   0.54500824f, 0.23384413f,  0.22114769f, 0.20702407f,   0.7656707f,
    0.027305279f, 0.024997175f, -0.30917895f, 1.2842118f,  78.91f,       72.06f,      24.86f,        50.93f,
    54.09f,       46.4f,        63.22f,       67.35f,      77.41f,       0.0f,        0.0f,          0.0f,
};
const float C4[kCalibrationWords] = {
    1.0914463f,    1.0f,         1.5258067f,  1.1506032f,  1.0f,        1.2513208f,  1.1290134f,   1.0f,
    1.319672f,     0.3592904f,   0.388728f,   0.25198165f, 0.00427078f, 0.9723925f,  0.023336653f, -0.15177694f,
    -0.74375737f,  1.8955641f,   0.43480146f, 0.3264636f,  0.2387349f,  0.11656615f, 0.8518374f,   0.031596445f,
    -0.037955098f, -0.29761782f, 1.3356026f,  0.5004964f,  0.27327105f, 0.2262325f,  0.17326209f,  0.80931354f,
    0.017424375f,  0.005678165f, -0.2518496f, 1.2462012f,  78.91f,      72.06f,      24.86f,       50.93f,
    54.09f,        46.4f,        63.22f,      67.35f,      77.41f,      0.0f,        0.0f,         0.0f,
};
const float C5[kCalibrationWords] = {
    1.0447054f,    1.0f,         1.608962f,    1.1303697f,  1.0f,         1.2914337f,  1.1127995f,   1.0f,
    1.3713002f,    0.37558928f,  0.3415421f,   0.2828686f,  0.010959728f, 0.9416912f,  0.047349058f, -0.1639738f,
    -0.8403692f,   2.004373f,    0.4725386f,   0.23256266f, 0.29489878f,  0.14190473f, 0.77500826f,  0.083086945f,
    -0.017366778f, -0.39601937f, 1.413416f,    0.5248384f,  0.215383f,    0.25977868f, 0.18710014f,  0.7635399f,
    0.049360007f,  0.008643306f, -0.31812987f, 1.3095167f,  78.91f,       72.06f,      24.86f,       50.93f,
    54.09f,        46.4f,        63.22f,       67.35f,      77.41f,       0.0f,        0.0f,         0.0f,
};
// The XYZ colours near the end are scaled to a middle component of 1, where the other seven tables
// hold 72.06, 54.09 and 67.35. Colour temperature follows from the ratios of X, Y and Z, so the
// tables need not share a scale.
const float C6[kCalibrationWords] = {
    1.1725638f,    1.0f,          1.6599044f,  1.193714f,   1.0f,         1.3534067f,  1.1655034f,   1.0f,
    1.3938831f,    0.35956115f,   0.3546076f,  0.28583124f, 0.010784304f, 0.9526069f,  0.036608797f, -0.1389545f,
    -0.8733002f,   2.0122845f,    0.45835787f, 0.24295837f, 0.29868382f,  0.13457498f, 0.7903937f,   0.07503133f,
    -0.033016376f, -0.40552622f,  1.4385726f,  0.50226057f, 0.24830092f,  0.24943863f, 0.1735731f,   0.7963365f,
    0.03009045f,   -0.016590133f, -0.2781851f, 1.2948053f,  1.0921053f,   1.0f,        0.34454194f,  0.93587226f,
    1.0f,          0.8644636f,    0.93237007f, 1.0f,        1.1417152f,   0.0f,        0.0f,         0.0f,
};
const float C7[kCalibrationWords] = {
    1.1411192f,    1.0f,          1.5638309f, 1.1816435f,  1.0f,         1.3185289f,  1.1385981f,   1.0f,
    1.3580726f,    0.45607418f,   0.3415703f, 0.20235561f, 0.037396245f, 1.1118078f,  -0.14920405f, -0.3216789f,
    -1.0273952f,   2.349104f,     0.4386001f, 0.30132946f, 0.26007065f,  0.07176179f, 0.9554132f,   -0.027174894f,
    -0.1322897f,   -0.37869114f,  1.5110108f, 0.44886747f, 0.27503014f,  0.27610222f, 0.08062613f,  0.9220638f,
    -0.002689994f, -0.121423736f, -0.264714f, 1.3861675f,  78.91f,       72.06f,      24.86f,       50.93f,
    54.09f,        46.4f,         63.22f,     67.35f,      77.41f,       0.0f,        0.0f,         0.0f,
};
const float C8[kCalibrationWords] = {
    1.9006215f,    1.0f,          1.488343f,    1.9010099f, 1.0f,         1.2300749f,  1.8416544f,  1.0f,
    1.2730325f,    0.31670868f,   0.2861127f,   0.3971785f, 0.009394992f, 0.8872131f,  0.10339184f, -0.1666517f,
    -0.72541493f,  1.8920966f,    0.4815844f,   0.247384f,  0.27103165f,  0.16005632f, 0.8032568f,  0.036686942f,
    -0.05740924f,  -0.25812003f,  1.3155591f,   0.5585578f, 0.22896676f,  0.21247542f, 0.21643993f, 0.7940376f,
    -0.010477577f, -0.019034334f, -0.17265983f, 1.1917241f, 78.91f,       72.06f,      24.86f,      50.93f,
    54.09f,        46.4f,         63.22f,       67.35f,     77.41f,       0.0f,        0.0f,        0.0f,
};

namespace {

// A view of one calibration table. The gains and matrices point into the table rather than owning
// copies, so the table must outlive this; the XYZ colours are copied. Index 0 is the warmest
// illuminant and index 2 the coolest.
struct Illuminants {
    const float* gains[3];
    const float* matrices[3];
    XYZ_colour xyz[3];
};

// Set k starts 3 * k floats into the gains and the illuminants but 9 * k into the matrices, so the
// last matrix begins 18 floats after the first. The table must not be null.
Illuminants Unpack(const float* table) {
    Illuminants out{};
    for (int k = 0; k < 3; ++k) {
        out.gains[k] = table + kCalibrationGains + 3 * k;
        out.matrices[k] = table + kCalibrationMatrices + 9 * k;
        const float* xyz = table + kCalibrationIlluminants + 3 * k;
        out.xyz[k] = XYZ_colour{xyz[0], xyz[1], xyz[2]};
    }
    return out;
}

// Keeps only the returned mired value; kelvin and tint are there because the call needs somewhere
// to write them.
float MiredOf(XYZ_colour xyz) {
    float kelvin;
    float tint;
    return XYZcorrelatedColourTemperature(xyz, &kelvin, &tint);
}

void Copy3(const float* from, float* to) {
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
}

}  // namespace

// Returns the table for sensor codes 0 to 7 and null for any other code, which callers must check
// for.
const float* CalibrationForSensor(std::int32_t sensorCode) {
    // The order here is not the numeric order of the tables: code 2 gives C5, code 3 gives C3 and
    // code 5 gives C6. Sorting the list would hand sensors the wrong calibration.
    static const float* const kBySensor[8] = {C1, C2, C5, C3, C4, C6, C7, C8};
    if (sensorCode < 0 || sensorCode > 7) {
        return nullptr;
    }
    return kBySensor[sensorCode];
}

// Writes the gains and matrix for a mired value, given three sets whose mired values fall from set
// 1 to set 3. Between two illuminants it mixes their sets, and beyond the outer ones it uses the
// nearest set unchanged rather than extrapolating. Every path fills both outputs.
void matrixMirek(float mired, float mired1, float mired2, float mired3, const float* gains1, const float* gains2,
                 const float* gains3, const float* M1, const float* M2, const float* M3, float* gainsOut,
                 float* matrixOut, float deadZone) {
    // Written as a negation so that a NaN among the three reference values also lands here. Past
    // this point the references are strictly ordered, so neither division below can have a zero
    // divisor.
    if (!(mired3 < mired2 && mired2 < mired1)) {
        Copy3(gains2, gainsOut);
        copyMatrix3x3(M2, matrixOut);
    } else if (mired < mired3) {
        Copy3(gains3, gainsOut);
        copyMatrix3x3(M3, matrixOut);
    } else if (mired > mired1) {
        Copy3(gains1, gainsOut);
        copyMatrix3x3(M1, matrixOut);
    } else if (mired3 <= mired && mired <= mired2) {
        // The fraction is 0 at mired3 and 1 at mired2: with references of 140 and 180, a mired of
        // 160 gives 0.5. It goes through deadZoneInterpolation before it is used as the mixing
        // weight.
        const float a = deadZoneInterpolation((mired - mired3) / (mired2 - mired3), deadZone);
        gainsLinterpolate(a, gainsOut, gains2, gains3);
        matrixLinterpolate(a, matrixOut, M2, M3);
    } else if (mired2 < mired && mired <= mired1) {
        // The same scheme for the warmer pair, 0 at mired2 and 1 at mired1: between 180 and 350, a
        // mired of 265 gives 0.5. A value exactly at mired2 has already been taken by the branch
        // above with a fraction of 1.
        const float a = deadZoneInterpolation((mired - mired2) / (mired1 - mired2), deadZone);
        gainsLinterpolate(a, gainsOut, gains1, gains2);
        matrixLinterpolate(a, matrixOut, M1, M2);
    } else {
        // Only a NaN mired gets here: keep the middle illuminant.
        Copy3(gains2, gainsOut);
        copyMatrix3x3(M2, matrixOut);
    }
}

// Returns the mired value of the requested Kelvin along with the blended outputs. The tint is
// ignored, so calls that differ only in tint give the same gains and matrix.
float matrixFrom3KelvinTint(float* matrixOut, float* gainsOut, const float* gains1, const float* gains2,
                            const float* gains3, const float* M1, const float* M2, const float* M3, XYZ_colour XYZ1,
                            XYZ_colour XYZ2, XYZ_colour XYZ3, float kelvin, float /*tint*/) {
    const float mired1 = MiredOf(XYZ1);
    const float mired2 = MiredOf(XYZ2);
    const float mired3 = MiredOf(XYZ3);
    // Mired is a million divided by Kelvin, so 5000 K becomes 200 and a higher Kelvin gives a
    // lower mired. That is why the references run downwards from warm to cool.
    const float target = tempKelvinToMirek(kelvin);
    matrixMirek(target, mired1, mired2, mired3, gains1, gains2, gains3, M1, M2, M3, gainsOut, matrixOut, 0.1f);
    return target;
}

bool GetCalibration(std::int32_t sensorCode, std::int32_t colorVersion, float kelvin, float tint, float* matrixOut,
                    float* gainsOut) {
    const float* table = CalibrationForSensor(sensorCode);
    // Leaves both outputs untouched on refusal, so a caller must not read them after false. The
    // null test also has to come before Unpack, which reads through the pointer.
    if (colorVersion != kColorVersion3 || table == nullptr) {
        return false;
    }
    const Illuminants il = Unpack(table);
    matrixFrom3KelvinTint(matrixOut, gainsOut, il.gains[0], il.gains[1], il.gains[2], il.matrices[0], il.matrices[1],
                          il.matrices[2], il.xyz[0], il.xyz[1], il.xyz[2], kelvin, tint);
    return true;
}

// Estimates Kelvin and tint for a colour that holds RGB values despite its XYZ_colour type. The
// right calibration depends on the temperature being sought, so it starts from a guess and refines
// it. Both output pointers must be valid, since kelvin is read back between steps; the return
// value is the final Kelvin in mired.
float KelvinAndTintFrom3(XYZ_colour rgb, const float* gains1, const float* gains2, const float* gains3, const float* M1,
                         const float* M2, const float* M3, XYZ_colour XYZ1, XYZ_colour XYZ2, XYZ_colour XYZ3,
                         float* kelvin, float* tint) {
    const float mired1 = MiredOf(XYZ1);
    const float mired2 = MiredOf(XYZ2);
    const float mired3 = MiredOf(XYZ3);
    float gains[3];
    float M[9];
    // The first estimate uses the middle illuminant's set, as no temperature is known yet.
    Copy3(gains2, gains);
    copyMatrix3x3(M2, M);
    XYZcorrelatedColourTemperatureFromCalibrationAndRGB(rgb, gains, M, kelvin, tint);
    float m = tempKelvinToMirek(*kelvin);
    // Each pass blends a calibration for the latest estimate and estimates again with it, making
    // four estimates with the first. The count is fixed and nothing tests whether the result has
    // settled.
    for (int pass = 0; pass < 3; ++pass) {
        // The dead zone here is 0.05, while matrixFrom3KelvinTint uses 0.1, so the two can blend
        // slightly different sets for the same mired.
        matrixMirek(m, mired1, mired2, mired3, gains1, gains2, gains3, M1, M2, M3, gains, M, 0.05f);
        XYZcorrelatedColourTemperatureFromCalibrationAndRGB(rgb, gains, M, kelvin, tint);
        // Updated after the estimate so that the next pass, or the return value, matches the
        // Kelvin just written.
        m = tempKelvinToMirek(*kelvin);
    }
    return m;
}

}  // namespace DUROVAV
