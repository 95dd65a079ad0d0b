/*
 * Builds the XML of a GDAL VRT for one field stored as a raw array of values, either an output
 * file or bytes in place in the input file. raster_layout picks the two dimensions that form the
 * image's rows and columns, and every other dimension becomes bands, one per combination of its
 * indices. vrt_text computes row-major byte strides and writes each band as a raw band with
 * offsets into the file, or, for a field read in place through GDAL's HDF4 reader, as a band of
 * its subdataset; sds_reader_agrees tells whether that reader's image dimensions match the layout.
 * Grid placement, attributes, swath geolocation, fill, scale and units go in as GDAL metadata,
 * with numbers in the shortest text that reads back unchanged.
 */
#include "documents/vrt_text.h"

#include <cmath>
#include <cstdlib>

#include "core/attribute_values.h"
#include "core/format.h"
#include "core/number_types.h"

namespace {

// A dimension this small after two larger ones holds values per pixel (QA bytes, bands), not an image axis.
constexpr int32 small_last_dimension = 16;

// The WGS 84 longitude and latitude a swath's geolocation files hold (WKT1 without axes: longitude first).
const char* const wgs84_longitude_first =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],PRIMEM[\"Greenwich\",0],"
    "UNIT[\"degree\",0.0174532925199433]]";

// The shortest text that reads back as the same value (with `as_float`, as the same float32 when the
// value is one: an attribute's text).
std::string number(double v, bool as_float = false)
{
    // NaN and the infinities get words that strtod reads back, since no digits would.
    if (std::isnan(v))
        return "nan";
    if (std::isinf(v))
        return v > 0 ? "inf" : "-inf";
    // Whole numbers below 1e15 are written without exponent or decimals: -9999 stays "-9999".
    if (v == std::trunc(v) && std::fabs(v) < 1e15)
        return format("%.0f", v);
    const bool single = as_float && static_cast<double>(static_cast<float>(v)) == v;
    // Tries 1 to 17 significant digits until the text reads back equal. A float32 0.1
    // (0.100000001490116 as a double) is accepted as "0.1" at 6 digits by the float test, not
    // written with 17.
    for (int digits = 1; digits <= 17; ++digits) {
        const std::string text = format("%.*g", digits, v);
        const double back = std::strtod(text.c_str(), nullptr);
        if (back == v || (single && digits >= 6 && static_cast<float>(back) == static_cast<float>(v)))
            return text;
    }
    return format("%.17g", v);
}

std::string attribute_text(const AttributeValue& value)
{
    // Text goes as it is; numbers are joined with ", ", each matched as a float32 where it is
    // exactly one.
    if (value.is_text)
        return value.text;
    std::string text;
    for (std::size_t i = 0; i < value.numbers.size(); ++i)
        text += (i ? ", " : "") + number(value.numbers[i], true);
    return text;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Element text: escaped, and blanks at either end as character references, which GDAL's XML reader
// keeps (it drops them as they are: a description's first empty line would be lost).
std::string element_text(const std::string& value)
{
    // Example: "\nText " becomes "&#xA;Text&#x20;"; blanks inside the text stay as they are.
    std::size_t begin = 0, end = value.size();
    while (begin < end && blank(value[begin]))
        ++begin;
    while (end > begin && blank(value[end - 1]))
        --end;
    std::string text;
    for (std::size_t i = 0; i < begin; ++i)
        text += format("&#x%X;", static_cast<unsigned>(value[i]));
    text += xml_escape(value.substr(begin, end - begin));
    for (std::size_t i = end; i < value.size(); ++i)
        text += format("&#x%X;", static_cast<unsigned>(value[i]));
    return text;
}

std::string item(const std::string& key, const std::string& value)
{
    return "    <MDI key=\"" + xml_escape(key) + "\">" + element_text(value) + "</MDI>\n";
}

std::string element(const char* name, const std::string& value, const char* indent = "    ")
{
    return std::string(indent) + "<" + name + ">" + element_text(value) + "</" + name + ">\n";
}

int32 base_type(int32 number_type) { return number_type & ~(DFNT_NATIVE | DFNT_LITEND); }

// Tells the host's byte order, which vrt_text gives as the ByteOrder of a written output file.
bool little_endian()
{
    const std::uint16_t one = 1;
    return *reinterpret_cast<const unsigned char*>(&one) == 1;
}

// The no-data value as GDAL reads it from a band of `type`; "" when the fill cannot be one.
std::string no_data(const DisplayRule& rule, int32 number_type)
{
    if (!rule.has_fill)
        return {};
    // An int8 fill becomes the byte GDAL sees: -1 gives 255 and -128 gives 128. A fill outside
    // -128..127, or with a fraction, gives no NoDataValue.
    if (base_type(number_type) == DFNT_INT8) {   // read as unsigned bytes (PIXELTYPE=SIGNEDBYTE)
        if (rule.fill < -128 || rule.fill > 127 || rule.fill != std::trunc(rule.fill))
            return {};
        return std::to_string(static_cast<unsigned>(static_cast<std::uint8_t>(static_cast<std::int8_t>(rule.fill))));
    }
    return number(rule.fill);
}

std::string geolocation_domain(const Placement& where)
{
    // Each pixel takes its longitude and latitude from the same pixel of band 1 of the two VRTs:
    // offsets 0, steps 1, values at pixel centres.
    return "  <Metadata domain=\"GEOLOCATION\">\n" + item("SRS", wgs84_longitude_first) +
           item("X_DATASET", where.longitude_vrt) + item("X_BAND", "1") + item("Y_DATASET", where.latitude_vrt) +
           item("Y_BAND", "1") + item("PIXEL_OFFSET", "0") + item("LINE_OFFSET", "0") + item("PIXEL_STEP", "1") +
           item("LINE_STEP", "1") + item("GEOREFERENCING_CONVENTION", "PIXEL_CENTER") + "  </Metadata>\n";
}

} // namespace

std::string xml_escape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            // Control bytes have no place in XML text; tab, newline and carriage return keep theirs.
            if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r')
                out += format("&#x%X;", byte);
            else
                out += c;
        }
    }
    return out;
}

std::string gdal_type(int32 number_type)
{
    switch (base_type(number_type)) {
    // Signed bytes map to Byte as well; vrt_text marks their bands SIGNEDBYTE.
    case DFNT_UCHAR8: case DFNT_UINT8: case DFNT_INT8: return "Byte";
    case DFNT_INT16: return "Int16";
    case DFNT_UINT16: return "UInt16";
    case DFNT_INT32: return "Int32";
    case DFNT_UINT32: return "UInt32";
    case DFNT_FLOAT32: return "Float32";
    case DFNT_FLOAT64: return "Float64";
    // Any other type yields "", and gets_vrt then gives the field no VRT.
    default: return {};
    }
}

RasterLayout raster_layout(const PlannedFile& file, const GeolocatedNames& geolocated)
{
    const std::size_t n = file.dims.size();
    // Defaults to the last two dimensions; n must be at least 2, which gets_vrt checks before any
    // layout is made.
    RasterLayout layout{n - 2, n - 1};
    if (file.dim_names.size() == n) {
        // Returns the first dimension, in dimension order, whose name is any of `names`, or n when
        // none is.
        const auto find = [&](const std::vector<std::string>& names) {
            for (std::size_t i = 0; i < n; ++i)
                for (const std::string& name : names)
                    if (file.dim_names[i] == name)
                        return i;
            return n;
        };
        const std::size_t y = find(geolocated.rows), x = find(geolocated.columns);
        if (y < n && x < n && y != x)
            return RasterLayout{y, x};
    }
    if (file.kind == FileKind::grid && file.dim_names.size() == n) {
        std::size_t y = n, x = n;
        for (std::size_t i = 0; i < n; ++i) {
            if (file.dim_names[i] == "YDim")
                y = i;
            else if (file.dim_names[i] == "XDim")
                x = i;
        }
        if (y < n && x < n)
            return RasterLayout{y, x};
    }
    // Example: for dims {2030, 1354, 3}, 3 is at most 16 and smaller than both others, so rows are
    // 0 and columns 1, and dimension 2 becomes three bands.
    if (n >= 3 && file.dims[n - 1] <= small_last_dimension && file.dims[n - 1] < file.dims[n - 2] &&
        file.dims[n - 1] < file.dims[n - 3])
        layout = RasterLayout{n - 3, n - 2};
    return layout;
}

bool sds_reader_agrees(const std::vector<int32>& dims, const RasterLayout& layout)
{
    // GDAL's HDF4 reader takes the last two dimensions, or for three the two it deems the image.
    if (dims.size() == 2)
        return layout.rows == 0 && layout.columns == 1;
    // Fields of four or more dimensions are never read through the reader.
    if (dims.size() != 3)
        return false;
    RasterLayout theirs{0, 1};
    // Traced: {3, 100, 200} gives rows 1 and columns 2; {200, 3, 100} gives 0 and 2; {200, 100, 3}
    // keeps 0 and 1.
    if (dims[0] < dims[2])
        theirs = {1, 2};
    else if (dims[1] <= dims[0] && dims[1] <= dims[2])
        theirs = {0, 2};
    return theirs.rows == layout.rows && theirs.columns == layout.columns;
}

std::string vrt_text(const PlannedFile& file, const RasterLayout& layout, const DisplayRule& rule,
                     const Placement& where, const BandSource& source)
{
    const std::size_t n = file.dims.size();
    const std::uint64_t size = static_cast<std::uint64_t>(number_type_size(file.number_type));
    // Row-major strides: for float32 dims {4, 100, 200} the strides are {80000, 800, 4}.
    std::vector<std::uint64_t> stride(n, size);   // bytes from one index of a dimension to the next
    for (std::size_t i = n - 1; i > 0; --i)
        stride[i - 1] = stride[i] * static_cast<std::uint64_t>(file.dims[i]);
    std::vector<std::size_t> band_dims;
    std::uint64_t bands = 1;
    for (std::size_t i = 0; i < n; ++i)
        if (i != layout.rows && i != layout.columns)
            band_dims.push_back(i), bands *= static_cast<std::uint64_t>(file.dims[i]);

    std::string text = "<VRTDataset rasterXSize=\"" + std::to_string(file.dims[layout.columns]) + "\" rasterYSize=\"" +
                       std::to_string(file.dims[layout.rows]) + "\">\n";
    if (where.grid && !where.grid->wkt.empty() && where.grid->has_transform) {
        const double* t = where.grid->transform;
        text += element("SRS", where.grid->wkt, "  ");
        text += "  <GeoTransform>" + number(t[0]) + ", " + number(t[1]) + ", " + number(t[2]) + ", " + number(t[3]) +
                ", " + number(t[4]) + ", " + number(t[5]) + "</GeoTransform>\n";
    }
    // Attributes come out sorted by key, as the map holds them.
    const std::map<std::string, AttributeValue> attributes = read_attributes(file.attributes);
    if (!attributes.empty()) {
        text += "  <Metadata>\n";
        for (const auto& [key, value] : attributes)
            text += item(key, attribute_text(value));
        text += "  </Metadata>\n";
    }
    if (!where.latitude_vrt.empty() && !where.longitude_vrt.empty())
        text += geolocation_domain(where);

    const std::string type = gdal_type(file.number_type);
    const std::string fill = no_data(rule, file.number_type);
    double scale = 1, offset = 0;
    // Scale and offset start as the identity, and linear_form sets them from the rule; GDAL
    // applies them as value × Scale + Offset.
    linear_form(rule, scale, offset);
    const bool in_input = !source.input.empty();
    // Input bytes are big-endian when their dtype starts with '>', else little-endian; a written
    // file is taken to be in host order.
    const char* order = (in_input ? !source.big_endian : little_endian()) ? "LSB" : "MSB";
    const std::string subdataset = "HDF4_SDS:UNKNOWN:\"" + source.input + "\":" + std::to_string(source.data_set);
    // Holds the current band's index in each band dimension, advanced at the end of each band.
    std::vector<std::int64_t> index(band_dims.size(), 0);
    for (std::uint64_t band = 0; band < bands; ++band) {
        std::uint64_t start = 0;
        std::string description;
        for (std::size_t k = 0; k < band_dims.size(); ++k) {
            // Byte offset of the band's first value; in the float32 example with rows 1 and
            // columns 2, band 3 (index 2) starts at 2 × 80000 = 160000.
            start += static_cast<std::uint64_t>(index[k]) * stride[band_dims[k]];
            const std::size_t d = band_dims[k];
            const std::string dim = d < file.dim_names.size() ? file.dim_names[d] : "Dim" + std::to_string(d);
            description += (k ? "," : "") + dim + "=" + std::to_string(index[k]);
        }
        // An in-place field with a data set index goes through GDAL's reader; every other field
        // gets raw bands on the file's bytes.
        const bool through_gdal = in_input && source.data_set >= 0;
        text += "  <VRTRasterBand dataType=\"" + type + "\" band=\"" + std::to_string(band + 1) + "\"" +
                (through_gdal ? "" : " subClass=\"VRTRawRasterBand\"") + ">\n";
        // A field without band dimensions takes its own name as description.
        text += element("Description", band_dims.empty() ? file.name : description);
        if (!fill.empty())
            text += element("NoDataValue", fill);
        if (rule.scaled)
            text += element("Offset", number(offset)) + element("Scale", number(scale));
        if (!rule.units.empty())
            text += element("UnitType", rule.units);
        if (base_type(file.number_type) == DFNT_INT8)
            text += "    <Metadata domain=\"IMAGE_STRUCTURE\">\n  " + item("PIXELTYPE", "SIGNEDBYTE") + "    </Metadata>\n";
        if (through_gdal) {
            // The reader's bands are the one remaining dimension, in order: this band is its own.
            text += "    <SimpleSource>\n      <SourceFilename relativeToVRT=\"0\">" + xml_escape(subdataset) +
                    "</SourceFilename>\n" + element("SourceBand", std::to_string(band + 1), "      ") + "    </SimpleSource>\n";
        } else {
            // An output file is named relative to the VRT beside it; the input file is named by
            // its absolute path.
            text += "    <SourceFilename relativeToVRT=\"" + std::string(in_input ? "0" : "1") + "\">" +
                    xml_escape(in_input ? source.input : file.output) + "</SourceFilename>\n";
            text += element("ImageOffset", std::to_string(start + source.offset));
            // Example: uint8 dims {2030, 1354, 3} with rows 0 and columns 1 have strides {4062, 3,
            // 1}. That gives PixelOffset 3 and LineOffset 4062, and the three bands start at 0, 1
            // and 2, pulling the interleaved values apart.
            text += element("PixelOffset", std::to_string(stride[layout.columns]));
            text += element("LineOffset", std::to_string(stride[layout.rows]));
            text += element("ByteOrder", order);
        }
        text += "  </VRTRasterBand>\n";
        for (std::size_t k = band_dims.size(); k-- > 0;) {   // the next band: the last band dimension fastest
            // Example: band dimensions of sizes {2, 3} step through (0,0), (0,1), (0,2), (1,0), in
            // band-number order.
            if (++index[k] < file.dims[band_dims[k]])
                break;
            index[k] = 0;
        }
    }
    return text + "</VRTDataset>\n";
}
