<?php
// Batch endpoint of a release folder, for web hosts that run PHP.
//
// Put this file into the release folder (next to files.xml). The launcher POSTs the form
// field "files": the percent-encoded bzip2 compression of the wanted names, joined by "*",
// each a path with "\" between folders followed by ".bz2". The answer is the requested
// .bz2 files back to back, in request order; a name that is missing or leads out of the
// folder gets an HTML error page in place of its stream.
//
// Same rules, limits and error pages as "kitforge serve". Needs PHP's bz2 extension
// (Debian: php-bz2), which most hosts enable.

declare(strict_types=1);

const KF_MAX_BODY_BYTES = 4194304;   // the posted form
const KF_MAX_LIST_BYTES = 4194304;   // the decompressed list
const KF_MAX_NAMES = 100000;
// The answer, error pages included. A launcher's batch stays under 18 MiB plus one file of
// at most 9 MiB; a request for more is refused with 413.
const KF_MAX_ANSWER_BYTES = 67108864;
const KF_CHUNK = 65536;

final class KfBadRequest extends Exception {}
final class KfTooLarge extends Exception {}

function kf_error_page(int $status): string
{
    $titles = [400 => 'Bad Request', 404 => 'Not Found', 413 => 'Request Too Large'];
    $head = $status . ' ' . ($titles[$status] ?? 'Error');
    return "<!DOCTYPE html>\n<html><head><title>$head</title></head><body><h1>$head</h1></body></html>\n";
}

function kf_fail(int $status): void
{
    $page = kf_error_page($status);
    http_response_code($status);
    header('Content-Type: text/html');
    header('Content-Length: ' . strlen($page));
    echo $page;
    exit;
}

// The decompressed list, refused when it is not a bzip2 stream (KfBadRequest)
// or when it grows past $limit bytes (KfTooLarge). The streamed pass bounds the memory a
// hostile body can claim; only a list known to fit is then decoded in one call, which also
// tells a complete stream from a cut one.
function kf_bunzip(string $data, int $limit): string
{
    $in = fopen('php://memory', 'w+b');
    fwrite($in, $data);
    rewind($in);
    if (@stream_filter_append($in, 'bzip2.decompress', STREAM_FILTER_READ) === false) {
        throw new KfBadRequest();
    }
    $size = 0;
    while (!feof($in)) {
        $chunk = @fread($in, KF_CHUNK);
        if ($chunk === false || $chunk === '') {
            break;
        }
        $size += strlen($chunk);
        if ($size > $limit) {
            fclose($in);
            throw new KfTooLarge();
        }
    }
    fclose($in);
    // bzdecompress stops at the end of the first stream: bytes after it are ignored.
    $list = bzdecompress($data);
    if (!is_string($list)) {
        throw new KfBadRequest();
    }
    return $list;
}

// Form decoding as a web server does it: "&" between fields, "+" for a space, the last
// field of a name wins.
function kf_form_field(string $body, string $wanted): ?string
{
    $value = null;
    foreach (explode('&', $body) as $pair) {
        $eq = strpos($pair, '=');
        $name = urldecode($eq === false ? $pair : substr($pair, 0, $eq));
        if ($name === $wanted) {
            $value = $eq === false ? '' : urldecode(substr($pair, $eq + 1));
        }
    }
    return $value;
}

function kf_name_is_acceptable(string $name): bool
{
    if ($name === '' || $name[0] === '/' || strlen($name) > 4000) {
        return false;
    }
    if (preg_match('/[\x00-\x1F\x7F\\\\]/', $name) || !preg_match('//u', $name)) {
        return false;
    }
    $components = explode('/', $name);
    foreach ($components as $component) {
        if ($component === '' || $component === '.' || $component === '..') {
            return false;
        }
    }
    return !preg_match('/^[A-Za-z]:/', $components[0]);
}

// The real path of a served .bz2 file under $root, or null.
function kf_find(string $root, string $sent): ?string
{
    $name = str_replace('\\', '/', $sent);
    if (!kf_name_is_acceptable($name) || substr($name, -4) !== '.bz2') {
        return null;
    }
    $real = realpath($root . '/' . $name);
    if ($real === false || strncmp($real, $root . '/', strlen($root) + 1) !== 0 || !is_file($real)) {
        return null;
    }
    return $real;
}

function kf_main(): void
{
    ini_set('zlib.output_compression', '0');
    if (($_SERVER['REQUEST_METHOD'] ?? '') !== 'POST') {
        kf_fail(405);
    }
    if ((int)($_SERVER['CONTENT_LENGTH'] ?? 0) > KF_MAX_BODY_BYTES) {
        kf_fail(413);
    }
    $type = strtolower($_SERVER['CONTENT_TYPE'] ?? ($_SERVER['HTTP_CONTENT_TYPE'] ?? ''));
    $form = 'application/x-www-form-urlencoded';
    if (strncmp($type, $form, strlen($form)) !== 0 || !in_array(substr($type, strlen($form), 1), ['', ';', ' '], true)) {
        kf_fail(400);
    }
    $body = (string)file_get_contents('php://input', false, null, 0, KF_MAX_BODY_BYTES + 1);
    if (strlen($body) > KF_MAX_BODY_BYTES) {
        kf_fail(413);
    }
    $field = kf_form_field($body, 'files');
    if ($field === null || $field === '') {
        kf_fail(400);
    }
    try {
        $list = kf_bunzip($field, KF_MAX_LIST_BYTES);
    } catch (KfTooLarge $e) {
        kf_fail(413);
    } catch (KfBadRequest $e) {
        kf_fail(400);
    }
    if ($list === '') {
        kf_fail(400);
    }
    if (substr_count($list, '*') >= KF_MAX_NAMES) {
        kf_fail(413);
    }

    $root = realpath(defined('KITFORGE_RELEASE_ROOT') ? KITFORGE_RELEASE_ROOT : __DIR__);
    $page = kf_error_page(404);
    $parts = [];
    $total = 0;
    foreach (explode('*', $list) as $sent) {
        $path = kf_find($root, $sent);
        $size = $path === null ? false : filesize($path);
        if ($size === false) {
            $parts[] = [null, strlen($page)];
            $total += strlen($page);
        } else {
            $parts[] = [$path, $size];
            $total += $size;
        }
        if ($total > KF_MAX_ANSWER_BYTES) {
            kf_fail(413);
        }
    }

    while (ob_get_level() > 0) {
        ob_end_clean();
    }
    http_response_code(200);
    header('Content-Type: application/octet-stream');
    header('Content-Length: ' . $total);
    foreach ($parts as [$path, $size]) {
        if ($path === null) {
            echo $page;
            continue;
        }
        $file = fopen($path, 'rb');
        if ($file === false) {
            return;  // the promised length is not reached: the client sees a failed transfer
        }
        $left = $size;
        while ($left > 0) {
            $chunk = fread($file, min(KF_CHUNK, $left));
            if ($chunk === false || $chunk === '') {
                fclose($file);
                return;
            }
            echo $chunk;
            flush();
            $left -= strlen($chunk);
        }
        fclose($file);
    }
}

kf_main();
