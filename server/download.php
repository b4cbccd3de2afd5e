<?php
// Batch endpoint of a release folder, for web hosts that run PHP.
//
// Put this file into the release folder (next to files.xml). The launcher POSTs the form
// field "files": the percent-encoded bzip2 compression of the wanted names, joined by "*",
// each a path with "\" between folders followed by ".bz2". The answer is the requested
// .bz2 files back to back, in request order; a name that is missing or leads out of the
// folder gets an HTML error page in place of its stream.
//
// Same rules, limits and error pages as "kitforge serve". Needs no PHP extension: the
// list is decoded by the small bounded bzip2 decoder below.

declare(strict_types=1);

const KF_MAX_BODY_BYTES = 4194304;   // the posted form
const KF_MAX_LIST_BYTES = 4194304;   // the decompressed list
const KF_MAX_NAMES = 100000;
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

// Reads bits most significant first.
final class KfBits
{
    private int $buffer = 0;
    private int $count = 0;
    private int $at = 0;
    private int $length;

    public function __construct(private string $data)
    {
        $this->length = strlen($data);
    }

    public function get(int $n): int
    {
        while ($this->count < $n) {
            if ($this->at >= $this->length) {
                throw new KfBadRequest('the list\'s bzip2 stream is cut short');
            }
            $this->buffer = (($this->buffer << 8) | ord($this->data[$this->at++])) & 0xFFFFFFFFFF;
            $this->count += 8;
        }
        $this->count -= $n;
        return ($this->buffer >> $this->count) & ((1 << $n) - 1);
    }

    // True when only the padding of the last byte is left.
    public function atEnd(): bool
    {
        return $this->at >= $this->length;
    }
}

// Decodes exactly one bzip2 stream, refusing more than $limit bytes of output.
function kf_bunzip(string $data, int $limit): string
{
    $in = new KfBits($data);
    if ($in->get(8) !== 0x42 || $in->get(8) !== 0x5A || $in->get(8) !== 0x68) {
        throw new KfBadRequest('not a bzip2 stream');
    }
    $level = $in->get(8) - 0x30;
    if ($level < 1 || $level > 9) {
        throw new KfBadRequest('not a bzip2 stream');
    }
    $blockMax = $level * 100000;
    $out = '';
    $combined = 0;
    while (true) {
        $m1 = $in->get(24);
        $m2 = $in->get(24);
        if ($m1 === 0x177245 && $m2 === 0x385090) {
            if ($in->get(32) !== $combined) {
                throw new KfBadRequest('bad stream checksum');
            }
            break;
        }
        if ($m1 !== 0x314159 || $m2 !== 0x265359) {
            throw new KfBadRequest('bad block header');
        }
        $blockCrc = $in->get(32);
        $block = kf_bunzip_block($in, $blockMax, $limit - strlen($out));
        $crc = unpack('V', hash('crc32', $block, true))[1];
        if ($crc !== $blockCrc) {
            throw new KfBadRequest('bad block checksum');
        }
        $combined = ((($combined << 1) | ($combined >> 31)) & 0xFFFFFFFF) ^ $blockCrc;
        $out .= $block;
    }
    if (!$in->atEnd()) {
        throw new KfBadRequest('data after the list\'s bzip2 stream');
    }
    return $out;
}

function kf_bunzip_block(KfBits $in, int $blockMax, int $room): string
{
    if ($in->get(1) !== 0) {
        throw new KfBadRequest('randomised blocks are not supported');
    }
    $origPtr = $in->get(24);

    // The symbols in use.
    $used = $in->get(16);
    $seqToUnseq = [];
    for ($i = 0; $i < 16; $i++) {
        if ($used & (0x8000 >> $i)) {
            $bits = $in->get(16);
            for ($j = 0; $j < 16; $j++) {
                if ($bits & (0x8000 >> $j)) {
                    $seqToUnseq[] = $i * 16 + $j;
                }
            }
        }
    }
    $nInUse = count($seqToUnseq);
    if ($nInUse === 0) {
        throw new KfBadRequest('empty symbol map');
    }
    $alphaSize = $nInUse + 2;

    // The Huffman table selectors, move-to-front coded.
    $nGroups = $in->get(3);
    $nSelectors = $in->get(15);
    if ($nGroups < 2 || $nGroups > 6 || $nSelectors < 1) {
        throw new KfBadRequest('bad table count');
    }
    $mtfGroups = range(0, $nGroups - 1);
    $selectors = [];
    for ($i = 0; $i < $nSelectors; $i++) {
        $j = 0;
        while ($in->get(1)) {
            if (++$j >= $nGroups) {
                throw new KfBadRequest('bad selector');
            }
        }
        $v = $mtfGroups[$j];
        array_splice($mtfGroups, $j, 1);
        array_unshift($mtfGroups, $v);
        if ($i < 18002) {
            $selectors[] = $v;
        }
    }
    $nSelectors = count($selectors);

    // The code lengths, then decoding tables per group.
    $limits = [];
    $bases = [];
    $perms = [];
    $minLens = [];
    for ($t = 0; $t < $nGroups; $t++) {
        $length = [];
        $curr = $in->get(5);
        for ($i = 0; $i < $alphaSize; $i++) {
            while (true) {
                if ($curr < 1 || $curr > 20) {
                    throw new KfBadRequest('bad code length');
                }
                if (!$in->get(1)) {
                    break;
                }
                $curr += $in->get(1) ? -1 : 1;
            }
            $length[$i] = $curr;
        }
        $minLen = min($length);
        $maxLen = max($length);
        $perm = [];
        for ($len = $minLen; $len <= $maxLen; $len++) {
            for ($i = 0; $i < $alphaSize; $i++) {
                if ($length[$i] === $len) {
                    $perm[] = $i;
                }
            }
        }
        $base = array_fill(0, 23, 0);
        foreach ($length as $len) {
            $base[$len + 1]++;
        }
        for ($i = 1; $i < 23; $i++) {
            $base[$i] += $base[$i - 1];
        }
        $limit = array_fill(0, 23, 0);
        $vec = 0;
        for ($i = $minLen; $i <= $maxLen; $i++) {
            $vec += $base[$i + 1] - $base[$i];
            $limit[$i] = $vec - 1;
            $vec <<= 1;
        }
        for ($i = $minLen + 1; $i <= $maxLen; $i++) {
            $base[$i] = (($limit[$i - 1] + 1) << 1) - $base[$i];
        }
        $limits[$t] = $limit;
        $bases[$t] = $base;
        $perms[$t] = $perm;
        $minLens[$t] = $minLen;
    }

    // Move-to-front and run-length decoding into the block.
    $eob = $nInUse + 1;
    $mtf = range(0, 255);
    $counts = array_fill(0, 256, 0);
    $ll = [];
    $nblock = 0;
    $groupIndex = -1;
    $groupLeft = 0;
    $limit = $base = $perm = null;
    $minLen = 0;
    $nextSymbol = function () use ($in, &$groupIndex, &$groupLeft, $nSelectors, $selectors, $limits, $bases, $perms, $minLens, &$limit, &$base, &$perm, &$minLen): int {
        if ($groupLeft === 0) {
            if (++$groupIndex >= $nSelectors) {
                throw new KfBadRequest('selectors run out');
            }
            $groupLeft = 50;
            $g = $selectors[$groupIndex];
            $limit = $limits[$g];
            $base = $bases[$g];
            $perm = $perms[$g];
            $minLen = $minLens[$g];
        }
        $groupLeft--;
        $n = $minLen;
        $vec = $in->get($n);
        while (true) {
            if ($n > 20) {
                throw new KfBadRequest('bad code');
            }
            if ($vec <= $limit[$n]) {
                break;
            }
            $n++;
            $vec = ($vec << 1) | $in->get(1);
        }
        $index = $vec - $base[$n];
        if ($index < 0 || $index >= count($perm)) {
            throw new KfBadRequest('bad code');
        }
        return $perm[$index];
    };

    $symbol = $nextSymbol();
    while ($symbol !== $eob) {
        if ($symbol <= 1) {
            $run = 0;
            $weight = 1;
            do {
                if ($weight >= 2 * 1024 * 1024) {
                    throw new KfBadRequest('run too long');
                }
                $run += ($symbol + 1) * $weight;
                $weight <<= 1;
                $symbol = $nextSymbol();
            } while ($symbol <= 1);
            $byte = $seqToUnseq[$mtf[0]];
            if ($nblock + $run > $blockMax) {
                throw new KfBadRequest('block too long');
            }
            $counts[$byte] += $run;
            for ($k = 0; $k < $run; $k++) {
                $ll[] = $byte;
            }
            $nblock += $run;
            continue;
        }
        $position = $symbol - 1;
        $v = $mtf[$position];
        array_splice($mtf, $position, 1);
        array_unshift($mtf, $v);
        $byte = $seqToUnseq[$v] ?? null;
        if ($byte === null || $nblock >= $blockMax) {
            throw new KfBadRequest('bad block');
        }
        $counts[$byte]++;
        $ll[] = $byte;
        $nblock++;
        $symbol = $nextSymbol();
    }
    if ($origPtr >= $nblock) {
        throw new KfBadRequest('bad block origin');
    }

    // Inverse Burrows-Wheeler transform.
    $start = [];
    $sum = 0;
    for ($i = 0; $i < 256; $i++) {
        $start[$i] = $sum;
        $sum += $counts[$i];
    }
    $tt = $ll;
    for ($i = 0; $i < $nblock; $i++) {
        $b = $ll[$i];
        $tt[$start[$b]++] |= $i << 8;
    }

    // Undo the first run-length step while walking the transform.
    $out = '';
    $position = $tt[$origPtr] >> 8;
    $last = -1;
    $same = 0;
    for ($k = 0; $k < $nblock; $k++) {
        $position = $tt[$position];
        $b = $position & 0xFF;
        $position >>= 8;
        if ($same === 4) {
            if ($b > 0) {
                $out .= str_repeat(chr($last), $b);
            }
            $same = 0;
            $last = -1;
        } else {
            $out .= chr($b);
            $same = $b === $last ? $same + 1 : 1;
            $last = $b;
        }
        if (strlen($out) > $room) {
            throw new KfTooLarge('list over the limit');
        }
    }
    return $out;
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
