<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>MUPAK</name>
    <message>
        <source>&quot;%1&quot; の中を読めないため、&quot;%2&quot; を作成しませんでした。</source>
        <translation>&quot;%1&quot; could not be read, so &quot;%2&quot; was not made.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; の検査で問題が見つかったため、&quot;%2&quot; を削除しませんでした。</source>
        <translation>Checking &quot;%1&quot; found a problem, so &quot;%2&quot; was not deleted.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; は &quot;%2&quot; の中にあるため、フォルダを削除しませんでした。</source>
        <translation>&quot;%1&quot; is inside &quot;%2&quot;, so the folder was not deleted.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; を &quot;%2&quot; にコピーできません。</source>
        <translation>Cannot copy &quot;%1&quot; to &quot;%2&quot;.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; を作成できませんでした。</source>
        <translation>Could not make &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>&quot;%1&quot;は存在します。</source>
        <translation>&quot;%1&quot; exists.</translation>
    </message>
    <message>
        <source>%1 に書き込めません</source>
        <translation>Cannot write to %1</translation>
    </message>
    <message>
        <source>([いいえ]の場合、衝突しないようなファイル名にします)</source>
        <translation>(With [No], a name that does not clash is chosen)</translation>
    </message>
    <message>
        <source>(実際のファイル名は変更しません。格納するファイル名を変更します。)</source>
        <translation>(The files themselves keep their names; only the names stored in the archive change.)</translation>
    </message>
    <message>
        <source>CRC が一致しません</source>
        <translation>CRC mismatch</translation>
    </message>
    <message>
        <source>MUPAK について</source>
        <translation>About MUPAK</translation>
    </message>
    <message>
        <source>MUPAK のロゴ</source>
        <translation>MUPAK logo</translation>
    </message>
    <message>
        <source>m3u Editor がありません。</source>
        <translation>The m3u Editor is missing.</translation>
    </message>
    <message>
        <source>いいえ(&amp;N)</source>
        <translation>&amp;No</translation>
    </message>
    <message>
        <source>すべてはい(&amp;A)</source>
        <translation>Yes to &amp;All</translation>
    </message>
    <message>
        <source>その他</source>
        <translation>Other</translation>
    </message>
    <message>
        <source>その他の拡張子</source>
        <translation>Other extension</translation>
    </message>
    <message>
        <source>はい(&amp;Y)</source>
        <translation>&amp;Yes</translation>
    </message>
    <message>
        <source>オプション</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>コマンドラインが正しくありません</source>
        <translation>The command line is not valid</translation>
    </message>
    <message>
        <source>サイズが大きすぎます</source>
        <translation>The size is too large</translation>
    </message>
    <message>
        <source>スキップしました</source>
        <translation>skipped</translation>
    </message>
    <message>
        <source>ディスクの空き容量が足りません</source>
        <translation>Not enough free disk space</translation>
    </message>
    <message>
        <source>ドロップしたフォルダも格納します</source>
        <translation>Stores the dropped folder itself too</translation>
    </message>
    <message>
        <source>ドロップしたフォルダを圧縮後に削除します</source>
        <translation>Deletes the dropped folder after packing</translation>
    </message>
    <message>
        <source>ドロップしたフォルダを格納</source>
        <translation>Store dropped folder</translation>
    </message>
    <message>
        <source>この形式ではその操作はできません</source>
        <translation>This format cannot do that</translation>
    </message>
    <message>
        <source>バッファが小さすぎます</source>
        <translation>The buffer is too small</translation>
    </message>
    <message>
        <source>パスワードが違います</source>
        <translation>Wrong password</translation>
    </message>
    <message>
        <source>ファイル %1 はプレイリストとして大きすぎます。</source>
        <translation>File %1 is too large for a playlist.</translation>
    </message>
    <message>
        <source>ファイル %1 を読めません。</source>
        <translation>Cannot read file %1.</translation>
    </message>
    <message>
        <source>ファイル %1 を開けません。</source>
        <translation>Cannot open file %1.</translation>
    </message>
    <message>
        <source>ファイルを書き込めません</source>
        <translation>Cannot write a file</translation>
    </message>
    <message>
        <source>ファイルを開けません</source>
        <translation>Cannot open a file</translation>
    </message>
    <message>
        <source>ファイルパス</source>
        <translation>File path</translation>
    </message>
    <message>
        <source>ファイル名</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>フォルダがありません</source>
        <translation>no such folder</translation>
    </message>
    <message>
        <source>メモリが足りません</source>
        <translation>Out of memory</translation>
    </message>
    <message>
        <source>上書きしますか？</source>
        <translation>Overwrite it?</translation>
    </message>
    <message>
        <source>不明なエラーです</source>
        <translation>Unknown error</translation>
    </message>
    <message>
        <source>中断しました</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>作成中の書庫</source>
        <translation>Archive being made</translation>
    </message>
    <message>
        <source>作業フォルダを作れません。</source>
        <translation>Cannot make a work folder.</translation>
    </message>
    <message>
        <source>保存先フォルダ名が有効ではありません</source>
        <translation>The output folder is not valid</translation>
    </message>
    <message>
        <source>全体</source>
        <translation>All</translation>
    </message>
    <message>
        <source>全体の進み具合</source>
        <translation>Overall progress</translation>
    </message>
    <message>
        <source>内部エラーです</source>
        <translation>Internal error</translation>
    </message>
    <message>
        <source>出力先</source>
        <translation>Output</translation>
    </message>
    <message>
        <source>出力先フォルダ</source>
        <translation>Output folder</translation>
    </message>
    <message>
        <source>出力先フォルダを選ぶ</source>
        <translation>Choose the output folder</translation>
    </message>
    <message>
        <source>各々</source>
        <translation>Each</translation>
    </message>
    <message>
        <source>各々の進み具合</source>
        <translation>Progress of this archive</translation>
    </message>
    <message>
        <source>同じフォルダ</source>
        <translation>Same folder</translation>
    </message>
    <message>
        <source>同じ名前のファイルがあります</source>
        <translation>A file of the same name exists</translation>
    </message>
    <message>
        <source>同名のファイルがあります。変更してください。</source>
        <translation>Some files share a name. Please change them.</translation>
    </message>
    <message>
        <source>同名ファイルがあります。修正してください。</source>
        <translation>Some files still share a name. Please correct them.</translation>
    </message>
    <message>
        <source>偽OK</source>
        <translation>Hidden OK</translation>
    </message>
    <message>
        <source>圧縮後にフォルダを削除</source>
        <translation>Delete folder after packing</translation>
    </message>
    <message>
        <source>圧縮方法</source>
        <translation>Compression</translation>
    </message>
    <message>
        <source>圧縮重視</source>
        <translation>Small</translation>
    </message>
    <message>
        <source>対応していない圧縮方法です</source>
        <translation>Unsupported compression method</translation>
    </message>
    <message>
        <source>対象のファイルがありません</source>
        <translation>No files to process</translation>
    </message>
    <message>
        <source>展開先の外に書き出すファイルがあります</source>
        <translation>A file would be written outside the destination</translation>
    </message>
    <message>
        <source>情報</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>拡張子</source>
        <translation>Extension</translation>
    </message>
    <message>
        <source>指定したフォルダ</source>
        <translation>Chosen folder</translation>
    </message>
    <message>
        <source>書庫が壊れています</source>
        <translation>The archive is broken</translation>
    </message>
    <message>
        <source>書庫の形式が違います</source>
        <translation>Not an archive of this type</translation>
    </message>
    <message>
        <source>最速</source>
        <translation>Fastest</translation>
    </message>
    <message>
        <source>最高圧縮</source>
        <translation>Smallest</translation>
    </message>
    <message>
        <source>格納するファイル</source>
        <translation>Files to store</translation>
    </message>
    <message>
        <source>格納するファイルがありません</source>
        <translation>nothing to pack</translation>
    </message>
    <message>
        <source>標準</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>次のファイルが見つからないため、格納しませんでした。</source>
        <translation>These files were not found and were not packed:</translation>
    </message>
    <message>
        <source>次の特殊ファイル (FIFO、ソケット、デバイス) はデータを持たないため、格納しませんでした。</source>
        <translation>These special files (FIFOs, sockets, devices) hold no data and were not packed:</translation>
    </message>
    <message>
        <source>正常に終了しました</source>
        <translation>Finished normally</translation>
    </message>
    <message>
        <source>無圧縮</source>
        <translation>Store</translation>
    </message>
    <message>
        <source>状態</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>結果コード %1: %2</source>
        <translation>Result code %1: %2</translation>
    </message>
    <message>
        <source>読み込めないファイルがあります</source>
        <translation>A file cannot be read</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>速度重視</source>
        <translation>Fast</translation>
    </message>
    <message>
        <source>重複</source>
        <translation>Clash</translation>
    </message>
    <message>
        <source>フォルダ %1 を読めません: %2</source>
        <translation>Cannot read the folder %1: %2</translation>
    </message>
    <message>
        <source>フォルダ %1 に入れません: %2</source>
        <translation>Cannot enter the folder %1: %2</translation>
    </message>
    <message>
        <source>フォルダ %1 に戻れません: %2</source>
        <translation>Cannot return to the folder %1: %2</translation>
    </message>
    <message>
        <source>ストリーム %1 を読めません</source>
        <translation>Cannot read the stream %1</translation>
    </message>
    <message>
        <source>ファイル %1 に書き込めません</source>
        <translation>Cannot write the file %1</translation>
    </message>
    <message>
        <source>ファイル %1 の日時を設定できません</source>
        <translation>Cannot set the times of the file %1</translation>
    </message>
</context>
</TS>
