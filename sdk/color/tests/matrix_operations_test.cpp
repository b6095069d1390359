// Matrix products, inverse, saturation matrices and the coefficient range limit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "color/ColourSpaces.h"
#include "color/MatrixMath.h"

namespace DUROVAV {
namespace {

// Checks the 3x3 and 4x4 products, the inverse with its refusal of near-singular input, the
// saturation matrices and the scaling that keeps coefficients in range. Product recomputes a 3x3
// product in double as an independent reference, and ExpectNear compares a float result with such
// a reference. Small integer matrices are used where a result can be exact, and tolerances appear
// where rounding enters. Matrices are stored in row order and act on column vectors.
void Product(double* out, const float* A, const float* B) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out[r * 3 + c] =
                double(A[r * 3]) * B[c] + double(A[r * 3 + 1]) * B[3 + c] + double(A[r * 3 + 2]) * B[6 + c];
        }
    }
}

// A tolerance of 0 demands equality, which is fair for the integer matrices since floats hold
// their products exactly.
void ExpectNear(const float* got, const double* expected, double tolerance, int n = 9) {
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(got[i], expected[i], tolerance) << "coefficient " << i;
    }
}

// The determinant is 1 (-24 + 40 - 15), so the inverse is made of integers too.
const float kA[9] = {1, 2, 3, 0, 1, 4, 5, 6, 0};
const float kB[9] = {-2, 1, 0, 3, 0, 1, 1, 1, 2};
const float kC[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};  // a permutation

TEST(MatrixOperationsTest, ProductsApplyTheRightFactorFirst) {
    float out[9];
    matrixMultiply3x3(out, kA, kB);
    // The order of factors shows at once: the first coefficient of A * B is -2 + 6 + 3 = 7, while
    // that of B * A is -2.
    const double ab[9] = {7, 4, 8, 7, 4, 9, 8, 5, 6};
    ExpectNear(out, ab, 0);

    double abc[9];
    float abf[9];
    for (int i = 0; i < 9; ++i) {
        abf[i] = static_cast<float>(ab[i]);
    }
    Product(abc, abf, kC);
    matrixMultiple3x3x3_ABC(out, kA, kB, kC);
    ExpectNear(out, abc, 0);

    const float* list[] = {kA, kB, kC};
    float many[9] = {};
    matrixMultiplyMany(many, list, 3);
    ExpectNear(many, abc, 0);

    // Eight factors: A * B * C * I * I * I * I * C^T = A * B.
    float identity[9];
    IdentityMatrix(identity);
    const float cT[9] = {0, 0, 1, 1, 0, 0, 0, 1, 0};
    // C^T undoes the permutation C, so all eight factors must be used, and in order, to get back
    // to A * B.
    matrixMultiple3x3x8_ABCDEFGH(out, kA, kB, kC, identity, identity, identity, identity, cT);
    ExpectNear(out, ab, 0);
}

// With fewer than two factors there is no product and the output stays as it was; a single factor
// is not copied. Callers must not read the result in that case. The 42s make a stray write
// visible.
TEST(MatrixOperationsTest, ManyWithFewerThanTwoFactorsWritesNothing) {
    for (int count : {1, 0, -3}) {
        float out[9];
        for (float& v : out) {
            v = 42.0f;
        }
        const float* list[] = {kA};
        matrixMultiplyMany(out, list, count);
        for (float v : out) {
            EXPECT_EQ(v, 42.0f) << count;
        }
    }
}

TEST(MatrixOperationsTest, VectorScaleCopyAndFourByFour) {
    const XYZ_colour v{1, 2, 3};
    XYZ_colour out;
    matrixMultiply1x3_3x3(&out, &v, kA);
    // Each component is a row of the matrix times the vector: 1 + 4 + 9 = 14, 2 + 12 = 14 and 5 +
    // 12 = 17.
    EXPECT_EQ(out.X, 14.0f);
    EXPECT_EQ(out.Y, 14.0f);
    EXPECT_EQ(out.Z, 17.0f);

    float m[9];
    // The source comes first here, unlike the product functions, which take the output first.
    copyMatrix3x3(kA, m);
    matrixMultiply3x3x1(m, -0.5f);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(m[i], kA[i] * -0.5f);
    }

    // Translation then scale, both as 4x4 affine matrices.
    const float scale[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
    const float shift[16] = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1};
    float m4[16];
    // The right factor acts first, so the shift (5, 6, 7) is itself scaled by (2, 3, 4) and the
    // last column becomes (10, 18, 28).
    matrixMultiply4x4(m4, scale, shift);
    const float expected[16] = {2, 0, 0, 10, 0, 3, 0, 18, 0, 0, 4, 28, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(m4[i], expected[i]) << i;
    }
}

TEST(MatrixOperationsTest, InverseOfWellConditionedMatrices) {
    float m709[9];
    XYZto709(m709);
    float camera[9];
    LegacyCameraToXYZ(camera);
    const float* cases[] = {kA, kB, kC, m709, camera};
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (const float* m : cases) {
        float inverse[9];
        // The inverse is unwritten after a failure, so the product below may only be formed on
        // success.
        ASSERT_TRUE(matrixInverse3x3(inverse, m));
        double product[9];
        Product(product, m, inverse);
        float productF[9];
        for (int i = 0; i < 9; ++i) {
            productF[i] = static_cast<float>(product[i]);
        }
        ExpectNear(productF, identity, 1e-5);
    }
    EXPECT_FLOAT_EQ(matrixDeterminant3x3(kA), 1.0f);
    EXPECT_FLOAT_EQ(matrixDeterminant3x3(kC), 1.0f);
}

TEST(MatrixOperationsTest, NearSingularInverseFailsAndLeavesTheOutputAlone) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The determinant equals the first element. 0.0004 is refused and 0.0005 further down is
    // accepted, so the limit lies between them.
    const float det0004[9] = {0.0004f, 0, 0, 0, 1, 0, 0, 0, 1};
    // The second row is twice the first, so the determinant is 0.
    const float rankTwo[9] = {1, 2, 3, 2, 4, 6, 0, 1, 1};
    const float zero[9] = {};
    // The determinant becomes NaN, for which every ordered comparison is false. A check that only
    // asks whether it is below the limit would let this matrix through.
    const float withNaN[9] = {1, 0, 0, 0, nan, 0, 0, 0, 1};
    for (const float* m : {det0004, rankTwo, zero, withNaN}) {
        float out[9];
        for (float& v : out) {
            v = 7.0f;
        }
        EXPECT_FALSE(matrixInverse3x3(out, m));
        for (float v : out) {
            // Callers can rely on the output keeping its previous content when the inverse is
            // refused.
            EXPECT_EQ(v, 7.0f);
        }
    }
    const float det0005[9] = {0.0005f, 0, 0, 0, 1, 0, 0, 0, 1};
    float out[9];
    EXPECT_TRUE(matrixInverse3x3(out, det0005));
    EXPECT_FLOAT_EQ(out[0], 2000.0f);
}

TEST(SaturationMatrixTest, ZeroIsIdentityAndNeutralStaysNeutral) {
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float m[9];
    saturationMatrix(m, 0.0f);
    ExpectNear(m, identity, 0);
    saturationMatrixWithLumaWeights(m, 0.0f, 0.3f, 0.6f, 0.1f);
    ExpectNear(m, identity, 0);

    // The argument is an offset: -1 turns each row into the luma weights and so yields grey. The s
    // added on the diagonal is taken away again by weights that sum to 1, so each row sums to 1
    // and equal RGB is unchanged.
    for (float s : {-1.0f, -0.5f, 0.2f, 1.0f, 3.0f}) {
        saturationMatrix(m, s);
        for (int r = 0; r < 3; ++r) {
            EXPECT_NEAR(m[r * 3] + m[r * 3 + 1] + m[r * 3 + 2], 1.0f, 1e-6f) << s;
        }
        saturationMatrixWithLumaWeights(m, s, 0.2126f, 0.7152f, 0.0722f);
        for (int r = 0; r < 3; ++r) {
            EXPECT_NEAR(m[r * 3] + m[r * 3 + 1] + m[r * 3 + 2], 1.0f, 1e-6f) << s;
        }
    }
}

TEST(SaturationMatrixTest, LumaWeightsKeepLuminance) {
    // Row i is (1 + s) e_i - s w: the luminance w . (M v) equals w . v for weights that sum to 1.
    const float w[3] = {0.2126f, 0.7152f, 0.0722f};
    float m[9];
    saturationMatrixWithLumaWeights(m, 0.8f, w[0], w[1], w[2]);
    // The first diagonal element is 1 + 0.8 * 0.7874 = 1.62992, and its row neighbours are
    // -0.57216 and -0.05776.
    const double expected[9] = {1 + 0.8 * (1 - 0.2126), -0.8 * 0.7152,          -0.8 * 0.0722,
                                -0.8 * 0.2126,          1 + 0.8 * (1 - 0.7152), -0.8 * 0.0722,
                                -0.8 * 0.2126,          -0.8 * 0.7152,          1 + 0.8 * (1 - 0.0722)};
    ExpectNear(m, expected, 1e-6);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(w[0] * m[c] + w[1] * m[3 + c] + w[2] * m[6 + c], w[c], 1e-6f);
    }
}

TEST(SaturationMatrixTest, SpaceWeightsAreTheSpacesLuminanceRow) {
    // The Y row of the inverse of the Rec.709 matrix is the Rec.709 luma (0.2126, 0.7152, 0.0722).
    float m709[9];
    XYZto709(m709);
    float m[9];
    saturationMatrixWithSpaceXYZtoRGB(m, m709, 1.0f);
    float expected[9];
    saturationMatrixWithLumaWeights(expected, 1.0f, 0.2126f, 0.7152f, 0.0722f);
    for (int i = 0; i < 9; ++i) {
        // Looser than the tests above, because the luminance row comes from inverting a matrix of
        // rounded published digits.
        EXPECT_NEAR(m[i], expected[i], 2e-4f) << i;
    }
}

TEST(CMRTest, ScalesToTheRangeLimit) {
    struct Case {
        const char* name;
        float m[9];
        float factor;
    };
    // The factor is 7.9 divided by the largest magnitude among coefficients and row sums, but at
    // most 1. A coefficient of 15.8 gives 0.5; the row 5, 5, 0 has no coefficient over the limit,
    // yet its sum of 10 gives 0.79. The zero matrix keeps 1 rather than dividing by zero.
    const Case cases[] = {
        {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1.0f},
        {"largest coefficient 15.8", {15.8f, -4, -3, 0, 1, 0, 0, 0, 1}, 0.5f},
        {"negative coefficient", {1, 0, 0, 0, -15.8f, 7, 0, 0, 1}, 0.5f},
        {"row sum 10", {5, 5, 0, 0, 1, 0, 0, 0, 1}, 0.79f},
        {"negative row sum", {0, 0, 1, -4, -4, -4, 0, 1, 0}, 7.9f / 12.0f},
        {"exactly at the limit", {7.9f, 0, 0, 0, 1, 0, 0, 0, 1}, 1.0f},
        {"zero matrix", {0, 0, 0, 0, 0, 0, 0, 0, 0}, 1.0f},
    };
    for (const Case& c : cases) {
        float m[9];
        copyMatrix3x3(c.m, m);
        // CMR scales m in place and converts to the factor it applied, which a caller needs to
        // restore the level elsewhere.
        const float f = CMR(m);
        EXPECT_FLOAT_EQ(f, c.factor) << c.name;
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(m[i], c.m[i] * f) << c.name << " " << i;
            EXPECT_LE(std::fabs(m[i]), CMR::MAX_FACTOR * 1.000001f) << c.name;
        }
        for (int r = 0; r < 3; ++r) {
            EXPECT_LE(std::fabs(m[r * 3] + m[r * 3 + 1] + m[r * 3 + 2]), CMR::MAX_FACTOR * 1.000001f) << c.name;
        }
    }
}

}  // namespace
}  // namespace DUROVAV
