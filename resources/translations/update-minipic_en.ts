<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>Interaction</name>
    <message>
        <source>続行 (&amp;Continue)</source>
        <translation>&amp;Continue</translation>
    </message>
    <message>
        <source>終了 (&amp;Quit)</source>
        <translation>&amp;Quit</translation>
    </message>
    <message>
        <source>このファイルの処理は中止しました。
「続行」ではウィンドウが開いたままになり、別の写真を処理できます。
「終了」ではプログラムを終わります。</source>
        <translation>Processing of this file has stopped.
Continue keeps the window open for another photo.
Quit ends the program.</translation>
    </message>
</context>
<context>
    <name>SaveFailureReason</name>
    <message>
        <source>保存先のディスクに空きがありません (disk full)</source>
        <translation>The disk is full</translation>
    </message>
    <message>
        <source>保存先に書き込む権限がありません (no permission)</source>
        <translation>You don&apos;t have permission to write there</translation>
    </message>
    <message>
        <source>保存先は読み取り専用です (read-only file system)</source>
        <translation>The destination is read-only</translation>
    </message>
    <message>
        <source>保存先のフォルダが見つかりません (folder not found)</source>
        <translation>The destination folder was not found</translation>
    </message>
    <message>
        <source>ファイルが大きすぎて書き込めません (file too large)</source>
        <translation>The file is too large to be written</translation>
    </message>
    <message>
        <source>ファイル名が長すぎます (file name too long)</source>
        <translation>The file name is too long</translation>
    </message>
    <message>
        <source>書き込み中に装置のエラーが起きました (I/O error)</source>
        <translation>A device error occurred while writing</translation>
    </message>
</context>
<context>
    <name>TAboutForm</name>
    <message>
        <source>About</source>
        <translation>About</translation>
    </message>
    <message>
        <source>ver. 1.0 (2012.09.05) </source>
        <translation>ver. 1.0 (2012.09.05) </translation>
    </message>
    <message>
        <source>江の島 (Enoshima Island) の地図</source>
        <translation>Map of Enoshima Island</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source> Made in Homeport. </source>
        <translation> Made in Homeport. </translation>
    </message>
    <message>
        <source>横浜港 大さん橋 (Osanbashi Pier, Port of Yokohama) の地図</source>
        <translation>Map of Osanbashi Pier, Port of Yokohama</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>サムネイルの大きさ（長辺サイズ）</source>
        <translation>Thumbnail size (long side)</translation>
    </message>
    <message>
        <source>サムネイルの画像品質</source>
        <translation>Thumbnail quality</translation>
    </message>
    <message>
        <source>高 (High、データサイズが大きめ)</source>
        <translation>High (larger file)</translation>
    </message>
    <message>
        <source>中 (Middle)</source>
        <translation>Medium</translation>
    </message>
    <message>
        <source>低 (Low、データサイズが小さめ)</source>
        <translation>Low (smaller file)</translation>
    </message>
    <message>
        <source>Exif の情報を全て削除する</source>
        <translation>Remove all Exif data</translation>
    </message>
    <message>
        <source>または、</source>
        <translation>Or:</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <translation>&amp;Open</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>&amp;About</translation>
    </message>
    <message>
        <source>JPEG Files (*.jpg) (*.jpg *.jpeg)</source>
        <translation>JPEG Files (*.jpg) (*.jpg *.jpeg)</translation>
    </message>
    <message>
        <source>JPEG Files (*.jpg *.jpeg)</source>
        <translation>JPEG Files (*.jpg *.jpeg)</translation>
    </message>
    <message>
        <source>%1 ピクセル</source>
        <translation>%1 pixels</translation>
    </message>
    <message>
        <source> %1 bytes </source>
        <translation> %1 bytes </translation>
    </message>
    <message>
        <source>(%1 px, Q%2) </source>
        <translation>(%1 px, Q%2) </translation>
    </message>
</context>
<context>
    <name>TMinipicApplication</name>
    <message>
        <source>ERROR: ファイルの処理中にエラーが起きました</source>
        <translation>ERROR: Something went wrong while processing the file</translation>
    </message>
</context>
<context>
    <name>Unit1Messages</name>
    <message>
        <source>ERROR: JPEGファイルではありません</source>
        <translation>ERROR: This is not a JPEG file</translation>
    </message>
    <message>
        <source>ERROR: JPEGファイルの読込みに失敗しました</source>
        <translation>ERROR: The JPEG file could not be read</translation>
    </message>
    <message>
        <source>ERROR: サムネイルの更新に失敗しました</source>
        <translation>ERROR: The thumbnail could not be updated</translation>
    </message>
    <message>
        <source>ERROR: Exif 情報の削除に失敗しました</source>
        <translation>ERROR: The Exif data could not be removed</translation>
    </message>
    <message>
        <source>ERROR: ファイルの保存に失敗しました</source>
        <translation>ERROR: The file could not be saved</translation>
    </message>
    <message>
        <source>複数ファイルの一括処理には対応していないので、<byte value="xd"/>
ファイルを１つずつドロップして下さい</source>
        <translation>Only one file at a time can be processed:<byte value="xd"/>
please drop the files one by one.</translation>
    </message>
    <message>
        <source>ERROR: 写真の Exif 情報が大きすぎて、<byte value="xd"/>
サムネイルを入れる余地がありません</source>
        <translation>ERROR: The photo&apos;s Exif data is too large<byte value="xd"/>
to leave room for a thumbnail.</translation>
    </message>
    <message>
        <source>この写真は Exif 情報が大きいため、<byte value="xd"/>
選んだサムネイル（%1 ピクセル、画質 %2）が入りません。<byte value="xd"/>
%3 ピクセル、画質 %4 で作成しました。</source>
        <translation>The Exif data of this photo leave too little room<byte value="xd"/>
for the thumbnail you chose (%1 pixels, quality %2).<byte value="xd"/>
It was made at %3 pixels, quality %4.</translation>
    </message>
</context>
</TS>
