/* Preloaded into the real binary: the library calls on one named field crash, as on a damaged file.
 *   HDFRAW_PRELOAD_CRASH_FIELD=NAME    SWreadfield and GDreadfield of field NAME, and SDreaddata of the
 *                                      data set NAME (where such a field's values are), die of SIGSEGV
 *   HDFRAW_PRELOAD_CRASH_INQUIRY=NAME  SDgetinfo dies of SIGSEGV when the data set it inquires is NAME
 *                                      (only planning inquires data sets)
 *   The same NAME also makes GRreadimage of the image NAME and VSread of the Vdata NAME crash, and
 *   SDgetdatainfo of the data set NAME: hdfraw asks it where the chunks lie as it reads a DEFLATE data
 *   set without the library's SDreaddata.
 *   HDFRAW_PRELOAD_CRASH_NETCDF=1      nc_put_vara and H5Dwrite_chunk (the netCDF file's values) die of SIGSEGV
 *   HDFRAW_PRELOAD_CRASH_COMPRESSOR=1  libdeflate_zlib_compress and zlib's deflate (the netCDF file's chunk
 *                                      compressors) die of SIGSEGV
 *   HDFRAW_PRELOAD_SLOW_NETCDF=1       nc_create, once it has made the file, waits 60 s (a writer to interrupt) */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <stddef.h>
#include <stdint.h>
#include <unistd.h>
#include <string.h>

typedef int (*read_field)(int, const char*, int*, int*, int*, void*);

static int is_target(const char* field)
{
    const char* target = getenv("HDFRAW_PRELOAD_CRASH_FIELD");
    return target && field && strcmp(field, target) == 0;
}

static int forward(const char* name, int id, const char* field, int* start, int* stride, int* edge, void* buffer)
{
    if (is_target(field))
        raise(SIGSEGV);
    read_field real = (read_field)dlsym(RTLD_NEXT, name);
    return real(id, field, start, stride, edge, buffer);
}

int SWreadfield(int id, const char* field, int* start, int* stride, int* edge, void* buffer)
{
    return forward("SWreadfield", id, field, start, stride, edge, buffer);
}

int GDreadfield(int id, const char* field, int* start, int* stride, int* edge, void* buffer)
{
    return forward("GDreadfield", id, field, start, stride, edge, buffer);
}

typedef int (*get_info)(int, char*, int*, int*, int*, int*);

int SDgetinfo(int id, char* name, int* rank, int* dims, int* number_type, int* attributes)
{
    get_info real = (get_info)dlsym(RTLD_NEXT, "SDgetinfo");
    const int status = real(id, name, rank, dims, number_type, attributes);
    const char* target = getenv("HDFRAW_PRELOAD_CRASH_INQUIRY");
    if (target && name && strcmp(name, target) == 0)
        raise(SIGSEGV);
    return status;
}

typedef int (*read_data)(int, int*, int*, int*, void*);

int SDreaddata(int id, int* start, int* stride, int* edge, void* buffer)
{
    get_info info = (get_info)dlsym(RTLD_NEXT, "SDgetinfo");
    char name[257] = "";
    int rank = 0, dims[32], number_type = 0, attributes = 0;
    if (getenv("HDFRAW_PRELOAD_CRASH_FIELD") && info(id, name, &rank, dims, &number_type, &attributes) == 0 &&
        is_target(name))
        raise(SIGSEGV);
    read_data real = (read_data)dlsym(RTLD_NEXT, "SDreaddata");
    return real(id, start, stride, edge, buffer);
}

typedef int (*data_info)(int, int*, unsigned, unsigned, int*, int*);

int SDgetdatainfo(int id, int* coordinates, unsigned start_block, unsigned info_count, int* offsets, int* lengths)
{
    get_info info = (get_info)dlsym(RTLD_NEXT, "SDgetinfo");
    char name[257] = "";
    int rank = 0, dims[32], number_type = 0, attributes = 0;
    if (getenv("HDFRAW_PRELOAD_CRASH_FIELD") && info(id, name, &rank, dims, &number_type, &attributes) == 0 &&
        is_target(name))
        raise(SIGSEGV);
    data_info real = (data_info)dlsym(RTLD_NEXT, "SDgetdatainfo");
    return real(id, coordinates, start_block, info_count, offsets, lengths);
}

/* The reads of a raster image or a Vdata table named by HDFRAW_PRELOAD_CRASH_FIELD crash too. */
typedef int (*image_info)(int, char*, int*, int*, int*, int*, int*);
typedef int (*read_image)(int, int*, int*, int*, void*);

int GRreadimage(int id, int* start, int* stride, int* edge, void* buffer)
{
    image_info info = (image_info)dlsym(RTLD_NEXT, "GRgetiminfo");
    static char name[65536];
    int components = 0, type = 0, interlace = 0, dims[2], attributes = 0;
    if (getenv("HDFRAW_PRELOAD_CRASH_FIELD") && info(id, name, &components, &type, &interlace, dims, &attributes) == 0 &&
        is_target(name))
        raise(SIGSEGV);
    read_image real = (read_image)dlsym(RTLD_NEXT, "GRreadimage");
    return real(id, start, stride, edge, buffer);
}

typedef int (*vdata_name)(int, char*);
typedef int (*read_vdata)(int, unsigned char*, int, int);

int VSread(int id, unsigned char* buffer, int records, int interlace)
{
    vdata_name get_name = (vdata_name)dlsym(RTLD_NEXT, "VSgetname");
    char name[257] = "";
    if (getenv("HDFRAW_PRELOAD_CRASH_FIELD") && get_name(id, name) == 0 && is_target(name))
        raise(SIGSEGV);
    read_vdata real = (read_vdata)dlsym(RTLD_NEXT, "VSread");
    return real(id, buffer, records, interlace);
}

typedef int (*put_vara)(int, int, const size_t*, const size_t*, const void*);

int nc_put_vara(int file, int variable, const size_t* start, const size_t* count, const void* values)
{
    if (getenv("HDFRAW_PRELOAD_CRASH_NETCDF"))
        raise(SIGSEGV);
    put_vara real = (put_vara)dlsym(RTLD_NEXT, "nc_put_vara");
    return real(file, variable, start, count, values);
}

typedef int (*create)(const char*, int, int*);

int nc_create(const char* path, int mode, int* file)
{
    create real = (create)dlsym(RTLD_NEXT, "nc_create");
    const int status = real(path, mode, file);
    if (getenv("HDFRAW_PRELOAD_SLOW_NETCDF"))
        sleep(60);
    return status;
}

typedef int (*write_chunk)(int64_t, int64_t, uint32_t, const unsigned long long*, size_t, const void*);

int H5Dwrite_chunk(int64_t dataset, int64_t transfer, uint32_t filters, const unsigned long long* offset, size_t size,
                   const void* bytes)
{
    if (getenv("HDFRAW_PRELOAD_CRASH_NETCDF"))
        raise(SIGSEGV);
    write_chunk real = (write_chunk)dlsym(RTLD_NEXT, "H5Dwrite_chunk");
    return real(dataset, transfer, filters, offset, size, bytes);
}

typedef size_t (*zlib_compress)(void*, const void*, size_t, void*, size_t);

size_t libdeflate_zlib_compress(void* compressor, const void* in, size_t in_size, void* out, size_t out_size)
{
    if (getenv("HDFRAW_PRELOAD_CRASH_COMPRESSOR"))
        raise(SIGSEGV);
    zlib_compress real = (zlib_compress)dlsym(RTLD_NEXT, "libdeflate_zlib_compress");
    return real(compressor, in, in_size, out, out_size);
}

typedef int (*deflate_call)(void*, int);

int deflate(void* stream, int flush)
{
    if (getenv("HDFRAW_PRELOAD_CRASH_COMPRESSOR"))
        raise(SIGSEGV);
    deflate_call real = (deflate_call)dlsym(RTLD_NEXT, "deflate");
    return real(stream, flush);
}
