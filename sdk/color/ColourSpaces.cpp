/*
 * Supplies the matrices and white points that link camera RGB, XYZ and the output spaces. Fixed
 * spaces copy constant tables, while camera matrices and gains come from the calibration at kelvin
 * and tint for version 3 and from legacy constants otherwise. The selection by colour code also
 * reports the output white, which a caller needs in order to adapt from E before applying the
 * matrix. Results go into the caller's arrays and no state is kept.
 */
#include "color/ColourSpaces.h"

#include "color/CameraCalibration.h"
#include "color/ColorVersion.h"
#include "color/ImageProcessingSettingsInt.h"
#include "color/MatrixMath.h"

namespace DUROVAV {

namespace {

void Set(float* out, const float (&m)[9]) { copyMatrix3x3(m, out); }

// A(d, o) * XYZEto709: d on the diagonal, o elsewhere.
void DesaturatedE709(float* out, float d, float o) {
    // Both callers pass d + 2 * o = 1, so each row sums to 1 and greys stay unchanged while
    // colours move toward the mean of red, green and blue.
    const float a[9] = {d, o, o, o, d, o, o, o, d};
    float e709[9];
    XYZEto709(e709);
    matrixMultiply3x3(out, a, e709);
}

}  // namespace

// BuildSharedParts uses the same rounded digits for its source white, so an output white of E
// gives scale factors of exactly 1 there.
xy_colour WhitePointE() { return xy_colour{0.33333f, 0.33333f}; }

xy_colour WhitePointCameraRGB() { return xy_colour{0.33333f, 0.33333f}; }

xy_colour WhitePointD50() { return xy_colour{0.34567f, 0.3585f}; }

xy_colour WhitePointD60() { return xy_colour{0.32168f, 0.33767f}; }

xy_colour WhitePointD65() { return xy_colour{0.312713f, 0.329016f}; }

void XYZto709(float* out) {
    Set(out, {3.240479f, -1.53715f, -0.498535f, -0.969256f, 1.875992f, 0.041556f, 0.055648f, -0.204043f, 1.057311f});
}

void XYZtosRGB(float* out) {
    Set(out, {3.24071f, -1.5372f, -0.4986f, -0.9689f, 1.87599f, 0.0415f, 0.0557f, -0.204f, 1.05707f});
}

void XYZtoCorvane1998(float* out) {
    Set(out, {2.04159f, -0.56501f, -0.34473f, -0.96924f, 1.87597f, 0.04156f, 0.01344f, -0.11836f, 1.01517f});
}

// Each row sums to about 1, so X = Y = Z = 1 becomes RGB (1, 1, 1): this matrix expects the white
// E, where XYZto709 expects D65.
void XYZEto709(float* out) {
    Set(out,
        {3.146504f, -1.66633f, -0.4801741f, -0.9955021f, 1.955734f, 0.0397682f, 0.06359842f, -0.214597f, 1.150999f});
}

void XYZtoDOZ709(float* out) {
    Set(out, {2.151054f, -0.818824f, -0.207379f, -0.536487f, 1.360392f, 0.137404f, 0.154984f, -0.042982f, 0.823121f});
}

// Keeps d - o = 0.9 of each channel and adds 3 * o = 0.1 of the channel mean.
void XYZtoZERIDOZA(float* out) { DesaturatedE709(out, 0.93333334f, 0.033333343f); }

// A stronger mix than above: 0.72 of each channel plus 0.28 of the mean.
void XYZtoZERIDOZA2(float* out) { DesaturatedE709(out, 0.81333333f, 0.09333333f); }

// Each row sums to about 1, so camera RGB (1, 1, 1) lands on the white E. Elements 3 to 5 form the
// Y row and serve as luminance weights in getMatrixForRGBOut.
void LegacyCameraToXYZ(float* out) {
    Set(out, {0.4702351f, 0.3200079f, 0.209757f, 0.107486f, 0.8924727f, 4.129734e-05f, -0.04630276f, -0.4048597f,
              1.451162f});
}

// Green is the reference at 1. Code 0 has its own red and blue gains; every other value, even one
// outside the known codes, shares the second set.
void LegacyCameraGains(std::int32_t sensorCode, float* gains) {
    if (sensorCode == 0) {
        gains[0] = 1.1004071f;
        gains[1] = 1.0f;
        gains[2] = 0.69664395f;
    } else {
        gains[0] = 1.205f;
        gains[1] = 1.0f;
        gains[2] = 1.485f;
    }
}

void getMatrixForRGBOut(float* out, xy_colour* white, std::int32_t colorCode, std::int32_t sensorCode,
                        std::int32_t colorVersion, float kelvin, float tint) {
    // Cases that do not assign w report E, so the caller's adaptation from E then changes nothing.
    xy_colour w = WhitePointE();
    switch (colorCode) {
    case ColorIntXYZ:
        IdentityMatrix(out);
        w = WhitePointD50();
        break;
    case ColorIntSRGB:
        XYZtosRGB(out);
        w = WhitePointD65();
        break;
    case ColorIntRGB1998:
        XYZtoCorvane1998(out);
        w = WhitePointD65();
        break;
    case ColorIntRec709:
        // The version 3 matrix already takes E to neutral, so w must stay E; reporting D65 as well
        // would adapt the white twice.
        if (colorVersion == kColorVersion3) {
            XYZEto709(out);
        } else {
            XYZto709(out);
            w = WhitePointD65();
        }
        break;
    case ColorIntCameraRGB: XYZtoDOZ(out, sensorCode, colorVersion, kelvin, tint); break;
    case ColorIntZERidaru:
        // Version 1 goes back to camera RGB through the inverse legacy matrix and then applies a
        // saturation offset of 0.2, weighted by the camera's own Y row.
        if (colorVersion == 1) {
            float L[9];
            float Linv[9];
            LegacyCameraToXYZ(L);
            IdentityMatrix(Linv);
            matrixInverse3x3(Linv, L);
            float S[9];
            saturationMatrixWithLumaWeights(S, 0.2f, L[3], L[4], L[5]);
            matrixMultiply3x3(out, S, Linv);
        } else {
            XYZtoDOZ709(out);
            w = WhitePointD65();
        }
        break;
    case ColorIntZERidoza: XYZtoZERIDOZA(out); break;
    case ColorIntZERidoza2: XYZtoZERIDOZA2(out); break;
    default: IdentityMatrix(out); break;
    }
    if (white != nullptr) {
        *white = w;
    }
}

void DOZtoXYZ(float* out, std::int32_t sensorCode, std::int32_t colorVersion, float kelvin, float tint) {
    if (colorVersion == kColorVersion3) {
        float gains[3];
        // GetCalibration writes nothing when it fails, so the identity has to be in place
        // beforehand. The gains are required by the call and dropped here.
        IdentityMatrix(out);
        GetCalibration(sensorCode, colorVersion, kelvin, tint, out, gains);
        return;
    }
    LegacyCameraToXYZ(out);
}

void XYZtoDOZ(float* out, std::int32_t sensorCode, std::int32_t colorVersion, float kelvin, float tint) {
    float N[9];
    DOZtoXYZ(N, sensorCode, colorVersion, kelvin, tint);
    IdentityMatrix(out);
    matrixInverse3x3(out, N);
}

void CAM_RGBtoCalibratedKelvin(float* out, std::int32_t /*unused*/, std::int32_t sensorCode, std::int32_t colorVersion,
                               float kelvin, float tint) {
    // Unit gains survive a failed GetCalibration and turn the result into the identity.
    float gains[3] = {1.0f, 1.0f, 1.0f};
    if (colorVersion == kColorVersion3) {
        float matrix[9];
        GetCalibration(sensorCode, colorVersion, kelvin, tint, matrix, gains);
    } else {
        LegacyCameraGains(sensorCode, gains);
    }
    IdentityMatrix(out);
    out[0] = gains[0];
    out[4] = gains[1];
    out[8] = gains[2];
}

}  // namespace DUROVAV
